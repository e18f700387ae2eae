/*
 * Exercises running a query again with new parameter values, and the assignment of a single value
 * to a parameter. ReConsultar compares the given values with those the parameters hold; if the
 * query is open, nothing changed and no force is asked, it just goes to the first record.
 * Otherwise it closes the query, assigns the values through the rules of AsignarParametro, refuses
 * unset input parameters and opens. The database tests add rows between calls: a new row in the
 * result shows that the query ran again, and its absence that it did not.
 */
#include <velora/gnlibre/queries/query_reexec.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <velora/data/squery.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/platform/exceptions.h>
#include "tests/gnlibre/errorlog/log_fixture.h"
#include "tests/support/expect_raises.h"

namespace velora::queries {
namespace {

using testing::ExpectRaises;

// ---- Assignment by declared type, then by the value's kind ------------------------------------

TEST(AsignarParametro, ConvertsByTheDeclaredTypeThenByTheValue) {
  // Type and value are both expected, because an assignment can change the parameter's type as
  // well as its value.
  struct TCase {
    TDataType FDeclared;
    Variant FVaValue;
    TDataType FExpectedType;
    Variant FVaExpected;
  };
  // Declared types with a rule convert the value and may end as a wider type: ftWord becomes
  // ftInteger and ftSingle becomes ftFloat. A Smallint keeps the low 16 bits, so 70000 gives 70000
  // - 65536 = 4464. Where the value's kind decides, the declared type is lost: an ftLargeint given
  // the text 8 ends as ftString. TCurrency counts ten-thousandths, so 12500 arrives as 1.25.
  const TCase cases[] = {
      {ftString, Variant(int32_t{12}), ftString, Variant("12")},
      {ftSmallint, Variant(int32_t{70000}), ftSmallint, Variant(int16_t{4464})},
      {ftSmallint, Variant("7"), ftSmallint, Variant(int16_t{7})},
      {ftInteger, Variant("42"), ftInteger, Variant(int32_t{42})},
      {ftWord, Variant(int16_t{5}), ftInteger, Variant(int32_t{5})},
      {ftLongWord, Variant(int16_t{5}), ftInteger, Variant(int32_t{5})},
      {ftShortint, Variant(int16_t{-5}), ftInteger, Variant(int32_t{-5})},
      {ftByte, Variant(int16_t{5}), ftInteger, Variant(int32_t{5})},
      {ftFloat, Variant(int32_t{3}), ftFloat, Variant(3.0)},
      {ftCurrency, Variant(2.5), ftFloat, Variant(2.5)},
      {ftSingle, Variant(2.5), ftFloat, Variant(2.5)},
      {ftDate, Variant(45000.0), ftDate, Variant(TDateTime(45000.0))},
      {ftDateTime, Variant(45000.5), ftDateTime, Variant(TDateTime(45000.5))},
      // No rule for the declared type: the value's own kind decides.
      {ftUnknown, Variant(int16_t{3}), ftSmallint, Variant(int16_t{3})},
      {ftUnknown, Variant(uint8_t{3}), ftInteger, Variant(int32_t{3})},
      {ftUnknown, Variant(uint16_t{3}), ftInteger, Variant(int32_t{3})},
      {ftUnknown, Variant(uint32_t{3}), ftInteger, Variant(int32_t{3})},
      {ftUnknown, Variant(1.5), ftFloat, Variant(1.5)},
      {ftUnknown, Variant(TDateTime(45000.25)), ftDateTime, Variant(TDateTime(45000.25))},
      {ftUnknown, Variant("texto"), ftString, Variant("texto")},
      {ftBoolean, Variant(int32_t{1}), ftInteger, Variant(int32_t{1})},
      {ftUnknown, Variant(true), ftBoolean, Variant(true)},
      {ftUnknown, Variant(int64_t{5000000000}), ftLargeint, Variant(int64_t{5000000000})},
      {ftUnknown, Variant(int8_t{-3}), ftInteger, Variant(int32_t{-3})},
      {ftUnknown, Variant(2.5f), ftFloat, Variant(2.5)},
      {ftUnknown, Variant(TCurrency{12500}), ftFloat, Variant(1.25)},
      // Fixed-length, wide and long texts and the other declared types have no rule of their
      // own: a number stays a number.
      {ftFixedChar, Variant(int32_t{12}), ftInteger, Variant(int32_t{12})},
      {ftWideString, Variant(int16_t{12}), ftSmallint, Variant(int16_t{12})},
      {ftMemo, Variant(1.5), ftFloat, Variant(1.5)},
      {ftExtended, Variant(int32_t{7}), ftInteger, Variant(int32_t{7})},
      {ftLargeint, Variant("8"), ftString, Variant("8")},
      {ftTimeStamp, Variant(45000.5), ftFloat, Variant(45000.5)},
      {ftTime, Variant(TDateTime(0.25)), ftDateTime, Variant(TDateTime(0.25))},
      {ftBCD, Variant(TCurrency{12500}), ftFloat, Variant(1.25)},
  };
  for (const TCase& c : cases) {
    SParam param("P");
    // Declared before the assignment, since this type selects the rule.
    param.SetDataType(c.FDeclared);
    AsignarParametro(param, c.FVaValue);
    EXPECT_EQ(param.DataType(), c.FExpectedType) << "declared " << static_cast<int>(c.FDeclared);
    // The kind is checked apart from the value because variant equality accepts different kinds,
    // such as a 16-bit 1 and a 32-bit 1.
    EXPECT_EQ(param.Value().Type(), c.FVaExpected.Type())
        << "declared " << static_cast<int>(c.FDeclared);
    EXPECT_TRUE(param.Value() == c.FVaExpected) << "declared " << static_cast<int>(c.FDeclared);
  }
}

TEST(AsignarParametro, ValuesThatDoNotConvertAreRejected) {
  // Types whose rule converts to a number or a date. ftString is not among them, as a text fits it
  // as it is.
  const TDataType types[] = {ftSmallint, ftInteger, ftWord, ftFloat, ftDate, ftDateTime};
  for (TDataType type : types) {
    SParam param("P");
    param.SetDataType(type);
    EXPECT_THROW(AsignarParametro(param, Variant("no es número")), EVariantError)
        << static_cast<int>(type);
  }
}

// ---- ReConsultar on SQLite and PostgreSQL ------------------------------------------------------

class ReConsultarTest : public velora::testing::TLogDbTest {
 protected:
  void SetUp() override {
    TLogDbTest::SetUp();
    // A skip in the base SetUp returns from that function only, so this one has to stop by itself
    // before it uses FDb.
    if (IsSkipped()) return;
    FDb->Exec(
        "CREATE TABLE NM_PRUEB (COD_EMPR SMALLINT NOT NULL, NOM_PRUE VARCHAR(20), VAL_PRUE "
        "INTEGER)");
    // Company 1 has A with 10 and B with 20, company 2 has C with 30; the expected name strings
    // below follow from these rows and the ones added later.
    AddRow(1, "A", 10);
    AddRow(1, "B", 20);
    AddRow(2, "C", 30);
    FQry = std::make_unique<SQuery>(&FDb->Db());
    // ReConsultar's messages name the query by this.
    FQry->SetName("QryPrueba");
    FQry->SQL().SetText(
        "SELECT NOM_PRUE FROM NM_PRUEB WHERE COD_EMPR = :PSM_COD_EMPR AND VAL_PRUE >= "
        ":PIN_VAL_PRUE "
        "ORDER BY NOM_PRUE");
  }

  void AddRow(int pInEmpresa, const std::string& pStNombre, int pInValor) {
    FDb->Exec("INSERT INTO NM_PRUEB VALUES (" + std::to_string(pInEmpresa) + ", '" + pStNombre +
              "', " + std::to_string(pInValor) + ")");
  }
  // Joins the names in query order, so a whole result compares as one short text.
  std::string Names() {
    std::string names;
    for (FQry->First(); !FQry->Eof(); FQry->Next())
      names += FQry->FieldByName("NOM_PRUE").AsString();
    // Leaves the cursor at the end, so that a later RecNo of 1 comes from ReConsultar and not from
    // this walk.
    FQry->Last();
    return names;
  }

  std::unique_ptr<SQuery> FQry;
  TDtmGnLibre FLib;
};

TEST_P(ReConsultarTest, SameValuesOnAnOpenQueryOnlyMoveToTheFirstRecord) {
  FLib.ReConsultar(*FQry, {Variant(int16_t{1}), Variant(int32_t{0})});
  ASSERT_TRUE(FQry->Active());
  EXPECT_EQ(Names(), "AB");  // ends on the last record
  AddRow(1, "D", 40);        // seen only when the query runs again
  // Equal under variant equality, though of other kinds than the values held.
  FLib.ReConsultar(*FQry, {Variant(int32_t{1}), Variant(int16_t{0})});
  EXPECT_EQ(FQry->RecNo(), 1u);
  // D is in the table but not here: the open result was kept.
  EXPECT_EQ(Names(), "AB");
  // Forced: queried again.
  FLib.ReConsultar(*FQry, {Variant(int16_t{1}), Variant(int32_t{0})}, true);
  EXPECT_EQ(FQry->RecNo(), 1u);
  EXPECT_EQ(Names(), "ABD");
  // New values: queried again.
  FLib.ReConsultar(*FQry, {Variant(int16_t{1}), Variant(int32_t{20})});
  EXPECT_EQ(Names(), "BD");
}

TEST_P(ReConsultarTest, EmptyOrNullValuesCountAsChangedAndKeepTheirParameter) {
  // With a minimum of 15, B passes with 20 and A with 10 does not.
  FLib.ReConsultar(*FQry, {Variant(int16_t{1}), Variant(int32_t{15})});
  EXPECT_EQ(Names(), "B");
  AddRow(1, "E", 50);
  // An empty list re-queries with the parameters as they are.
  FLib.ReConsultar(*FQry, {});
  EXPECT_EQ(Names(), "BE");
  // A null at position 1: parameter 1 keeps 15, parameter 0 is replaced.
  FLib.ReConsultar(*FQry, {Variant(int16_t{2}), Variant::Null()});
  EXPECT_EQ(Names(), "C");
  EXPECT_EQ(FQry->Params()[1].Value().AsInteger(), 15);
  AddRow(2, "F", 60);
  // The values in force stay 2 and 15, the same as before, yet F appears: an unassigned value is
  // enough to run the query again.
  FLib.ReConsultar(*FQry, {Variant(), Variant(int32_t{15})});  // unassigned at position 0
  EXPECT_EQ(Names(), "CF");
  EXPECT_EQ(FQry->Params()[0].Value().AsInteger(), 2);
}

TEST_P(ReConsultarTest, UnsetInputParametersAreNamed) {
  struct TCase {
    const char* FStSql;
    std::vector<Variant> FValues;
    const char* FStMessage;
  };
  // The message counts from 1 and names the first input parameter without a value. In the last
  // case the second one is set and the first was given an unassigned variant, so number 1 is
  // named.
  const TCase cases[] = {
      {"SELECT NOM_PRUE FROM NM_PRUEB WHERE COD_EMPR = :P1 AND VAL_PRUE >= :P2 AND NOM_PRUE <> :P3",
       {Variant(int16_t{1}), Variant(int32_t{0})},
       "No se ha asignado el parámetro 3 de la consulta QryPrueba"},
      {"SELECT NOM_PRUE FROM NM_PRUEB WHERE COD_EMPR = :Q1",
       {},
       "No se ha asignado el parámetro 1 de la consulta QryPrueba"},
      {"SELECT NOM_PRUE FROM NM_PRUEB WHERE COD_EMPR = :R1 AND VAL_PRUE >= :R2",
       {Variant(), Variant(int32_t{0})},
       "No se ha asignado el parámetro 1 de la consulta QryPrueba"},
  };
  for (const TCase& c : cases) {
    FQry->SQL().SetText(c.FStSql);
    SCOPED_TRACE(::testing::Message() << c.FStSql);
    ExpectRaises<Exception>([&] { FLib.ReConsultar(*FQry, c.FValues); }, c.FStMessage);
    // The check comes after the close and before the open, so a refusal leaves no result to read.
    EXPECT_FALSE(FQry->Active());
  }
  // Only input parameters are examined.
  FQry->SQL().SetText("SELECT NOM_PRUE FROM NM_PRUEB WHERE COD_EMPR = :S1 OR :S2 IS NULL");
  // An output parameter without a value is passed over: one value is enough here, and the query
  // opens.
  FQry->Params()[1].SetParamType(ptOutput);
  FQry->Params()[1].SetDataType(ftInteger);
  FLib.ReConsultar(*FQry, {Variant(int16_t{2})});
  EXPECT_TRUE(FQry->Active());
}

TEST_P(ReConsultarTest, FailuresLeaveTheQueryClosed) {
  FLib.ReConsultar(*FQry, {Variant(int16_t{1}), Variant(int32_t{0})});
  // The declared type makes the assignment convert, so the text veinte fails there. By then the
  // changed value has already closed the query.
  FQry->Params()[1].SetDataType(ftInteger);
  EXPECT_THROW(FLib.ReConsultar(*FQry, {Variant(int16_t{1}), Variant("veinte")}), EVariantError);
  EXPECT_FALSE(FQry->Active());
  // More values than parameters: the list's index error, in the comparison of an open query or
  // after the close of a closed one.
  FLib.ReConsultar(*FQry, {Variant(int16_t{1}), Variant(int32_t{0})});
  // The first two values equal those held, so the comparison goes on to a third parameter that
  // does not exist. The error comes before the close, and the query stays open.
  EXPECT_THROW(FLib.ReConsultar(*FQry, {Variant(int16_t{1}), Variant(int32_t{0}), Variant(1)}),
               ERangeError);
  EXPECT_TRUE(FQry->Active());
  FQry->Close();
  // A closed query has nothing to compare, so the surplus value fails during the assignment
  // instead.
  EXPECT_THROW(FLib.ReConsultar(*FQry, {Variant(int16_t{1}), Variant(int32_t{0}), Variant(1)}),
               ERangeError);
  EXPECT_FALSE(FQry->Active());
  // Errors of the open itself propagate.
  FQry->SQL().SetText("SELECT NOM_NOEX FROM NM_PRUEB WHERE COD_EMPR = :P1");
  // The parameter is set and passes the check; the unknown column is found by the database at the
  // open.
  EXPECT_THROW(FLib.ReConsultar(*FQry, {Variant(int16_t{1})}), EDatabaseError);
  EXPECT_FALSE(FQry->Active());
}

TEST_P(ReConsultarTest, AQueryWithoutRowsOpensEmpty) {
  FLib.ReConsultar(*FQry, {Variant(int16_t{9}), Variant(int32_t{0})});
  // No rows is not an error: the query is open and empty, and the same values leave it that way.
  EXPECT_TRUE(FQry->Active());
  EXPECT_TRUE(FQry->IsEmpty());
  FLib.ReConsultar(*FQry,
                   {Variant(int16_t{9}), Variant(int32_t{0})});  // unchanged, nothing to move to
  EXPECT_TRUE(FQry->Active());
  // A 16-bit parameter takes 70000 as 4464.
  AddRow(4464, "G", 1);
  FQry->Params()[0].SetDataType(ftSmallint);
  // One value for two parameters: the second keeps its 0, so G, with a value of 1, passes the
  // filter.
  FLib.ReConsultar(*FQry, {Variant(int32_t{70000})});
  EXPECT_EQ(FQry->Params()[0].Value().AsInteger(), 4464);
  EXPECT_EQ(Names(), "G");
}

// Runs the ReConsultar tests on the database drivers; the AsignarParametro tests above need no
// database and run once.
VELORA_INSTANTIATE_DRIVERS(ReConsultarTest);

}  // namespace
}  // namespace velora::queries
