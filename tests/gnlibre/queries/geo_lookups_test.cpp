/*
 * Runs the geographic name lookups against a suite server on two database backends. SetUp picks
 * one place that exists as country, department, municipality and locality and reads its names
 * straight from the tables; the tests compare them with what the module answers. LocalQuerys works
 * on four datasets kept in the module, which are loaded once and then searched in memory, whereas
 * DiviPol asks the server and writes its answer into the fields of a target dataset. A test
 * outside the fixture needs no server: it checks that the lookups' statements and fields agree
 * with the statements the server knows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/framework/client_statement.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/gnlibre/queries/geo_lookups.h>
#include <velora/gnlibre/tdtm_gnlibre.h>

#include "tests/support/suite_server.h"

namespace velora {
namespace {

using testing::TBackend;
using testing::TSuiteServer;

class GeoLookups : public ::testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    TDemoDataSize size;
    size.InCompanies = 1;
    size.InEmployees = 2;
    size.InDepartments = 3;
    size.InMunicipalities = 6;
    size.InLocalities = 20;
    FServer = std::make_unique<TSuiteServer>(GetParam(), "geo", size);
    // Skipping returns from SetUp at once, so the connection is left unconfigured and the test
    // body does not run.
    if (!FServer->Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
    FServer->Configure(FCnx, TSuiteServer::TAccess::InProcess);
    // One place that exists at every level.
    const std::string row = Text(
        "SELECT cod_pais || ',' || cod_dpto || ',' || cod_mpio || ',' || cod_loca"
        " FROM GN_DIVIP WHERE cod_loca > 0 ORDER BY cod_pais, cod_dpto, cod_mpio, cod_loca");
    // Text gives the first field of the first row, so the four codes are joined into one text,
    // such as 57,5,1,3, and taken apart here. The ORDER BY makes the choice the same on repeated
    // runs over the same data.
    std::sscanf(row.c_str(), "%d,%d,%d,%d", &FPais, &FDpto, &FMpio, &FLoca);
    const std::string p = std::to_string(FPais), d = std::to_string(FDpto),
                      m = std::to_string(FMpio);
    FNomPais = Text("SELECT nom_pais FROM GN_PAISE WHERE cod_pais = " + p);
    // Departments have no table of their own here: the department's name is the nom_mpio of the
    // GN_DIVIP row whose cod_mpio is 0.
    FNomDpto = Text("SELECT nom_mpio FROM GN_DIVIP WHERE cod_pais = " + p + " AND cod_dpto = " + d +
                    " AND cod_mpio = 0");
    // In the same way the municipality's name stands in the row whose cod_loca is 0, which is why
    // the search for a full place above asks for cod_loca > 0.
    FNomMpio = Text("SELECT nom_mpio FROM GN_DIVIP WHERE cod_pais = " + p + " AND cod_dpto = " + d +
                    " AND cod_mpio = " + m + " AND cod_loca = 0");
    FNomLoca = Text("SELECT nom_mpio FROM GN_DIVIP WHERE cod_pais = " + p + " AND cod_dpto = " + d +
                    " AND cod_mpio = " + m + " AND cod_loca = " + std::to_string(FLoca));
  }
  // Reads through the server's own database object and not through FCnx, so the expected names do
  // not depend on the connection under test. The statement must give at least one row.
  std::string Text(const std::string& pStSql) {
    SQuery q(&FServer->Db());
    q.SQL().SetText(pStSql);
    q.Open();
    return q.Fields()[0].AsString();
  }
  // Gathers the four output arguments in the order country, department, municipality, locality, so
  // that a case can be checked with one comparison.
  std::array<std::string, 4> Look(const Variant& pPais, const Variant& pDpto, const Variant& pMpio,
                                  const Variant& pLoca) {
    std::array<std::string, 4> names;
    FDtm.LocalQuerys(FCnx, pPais, pDpto, pMpio, pLoca, names[0], names[1], names[2], names[3]);
    return names;
  }

  // Declared first and therefore destroyed last, after the module and the connection that work
  // with it. It is a pointer because it can be built only once the test parameter is known, in
  // SetUp.
  std::unique_ptr<TSuiteServer> FServer;
  SDCOMConnection FCnx;
  TDtmGnLibre FDtm;
  int FPais = 0, FDpto = 0, FMpio = 0, FLoca = 0;
  std::string FNomPais, FNomDpto, FNomMpio, FNomLoca;
};

// The server reads the lookups' statements with the types of their fields: each dataset's
// command text is a known statement, and each of its fields one of its columns of that type.
TEST(GeoLookupStatements, FieldsAreTheColumnsOfTheKnownStatementsTheServerReads) {
  queries::TGeoLookups geo;
  SClientDataSet* datasets[] = {&geo.QryPais(), &geo.QryDpto(), &geo.QryMpio(), &geo.QryLoca()};
  for (std::size_t d = 0; d < 4; ++d) {
    const TClientStatement read = ReadClientStatement(datasets[d]->CommandText());
    // The lookups are entries 2 to 5 of the known statements, in the order of the array above;
    // inserting or reordering entries there breaks this test. Comparing addresses asks for that
    // very entry, and the ASSERT stops the test before a null Known is followed.
    ASSERT_EQ(read.Known, &KnownStatements()[2 + d]) << datasets[d]->Name();
    // Equal counts, together with the search for each field below, leave no column of the
    // statement without a field as long as the names are distinct.
    EXPECT_EQ(read.Known->Columns.size(), static_cast<std::size_t>(datasets[d]->FieldCount()));
    for (int i = 0; i < datasets[d]->FieldCount(); ++i) {
      const TField& field = datasets[d]->Fields(i);
      bool found = false;
      for (const TStatementColumn& column : read.Known->Columns) {
        if (field.FieldName() != column.Name) continue;
        found = true;
        EXPECT_EQ(column.Type, field.DataType()) << field.FieldName();
      }
      // Without this flag a field whose name matches no column would skip the type check and pass
      // unnoticed.
      EXPECT_TRUE(found) << field.FieldName();
    }
  }
}

TEST_P(GeoLookups, LocalQuerysAnswersTheNamesAndTheNotFoundRules) {
  // The three upper codes go as 16-bit values and the locality as 32-bit; the second case varies
  // these kinds.
  const Variant p{static_cast<int16_t>(FPais)}, d{static_cast<int16_t>(FDpto)},
      m{static_cast<int16_t>(FMpio)}, l{static_cast<int32_t>(FLoca)};
  const std::string nx = queries::kNoExiste;
  struct TCase {
    Variant Pais, Dpto, Mpio, Loca;
    std::array<std::string, 4> Names;
  };
  // A code that is not found gives kNoExiste at its level and at the levels below it: department 0
  // keeps the country's name and loses department and municipality. The locality has a rule of its
  // own: null or 0 means not asked, so its name is empty even under an unknown country, while 7777
  // or -3 is asked and not found. A fraction is not cut off: FPais + 0.5 matches no country.
  const TCase cases[] = {
      {p, d, m, l, {FNomPais, FNomDpto, FNomMpio, FNomLoca}},
      // Other integer widths, a float without fraction and a text of digits compare equal.
      {Variant(int32_t(FPais)),
       Variant(double(FDpto)),
       Variant(std::to_string(FMpio)),
       Variant(int64_t(FLoca)),
       {FNomPais, FNomDpto, FNomMpio, FNomLoca}},
      {p, d, m, Variant::Null(), {FNomPais, FNomDpto, FNomMpio, ""}},
      {p, d, m, Variant(int32_t(0)), {FNomPais, FNomDpto, FNomMpio, ""}},
      {p, d, m, Variant(int32_t(7777)), {FNomPais, FNomDpto, FNomMpio, nx}},
      {p, d, m, Variant(int32_t(-3)), {FNomPais, FNomDpto, FNomMpio, nx}},
      {Variant(int16_t(0)), d, m, l, {nx, nx, nx, nx}},
      {Variant(int16_t(-1)), d, m, Variant::Null(), {nx, nx, nx, ""}},
      {p, Variant(int16_t(0)), m, Variant::Null(), {FNomPais, nx, nx, ""}},
      {p, d, Variant(int16_t(0)), Variant::Null(), {FNomPais, FNomDpto, nx, ""}},
      {Variant(FPais + 0.5), d, m, Variant::Null(), {nx, nx, nx, ""}},
      {Variant::Null(), d, m, Variant::Null(), {nx, nx, nx, ""}},
  };
  // The cases share one module, so later ones run on datasets that earlier ones opened and moved.
  for (const TCase& c : cases) EXPECT_EQ(Look(c.Pais, c.Dpto, c.Mpio, c.Loca), c.Names);
}

TEST_P(GeoLookups, LookupsMoveTheCurrentRowsAndLaterCallsStayInMemory) {
  Look(Variant(int16_t(FPais)), Variant(int16_t(FDpto)), Variant(int16_t(FMpio)),
       Variant(int32_t(FLoca)));
  // Besides giving the names, LocalQuerys leaves the datasets on the rows it found, and callers
  // can read further fields there.
  EXPECT_EQ(FDtm.QryLoca().FieldByName("nom_mpio").AsString(), FNomLoca);
  EXPECT_EQ(FDtm.QryMpio().FieldByName("cod_mpio").AsInteger(), FMpio);
  EXPECT_EQ(FDtm.QryDpto().FieldByName("nom_mpio").DisplayLabel(), "Nombre Departamento");
  EXPECT_EQ(FDtm.QryPais().FieldByName("nom_pais").DisplayLabel(), "Nombre Pais");
  const int dptoRows = FDtm.QryDpto().RecordCount();
  // Another department: the row moves; a missing one leaves it where it was.
  FDtm.QryDpto().Last();
  // The check for a move needs a chosen department that is not in the last row; SetUp takes the
  // lowest codes.
  const int last = FDtm.QryDpto().RecNo();
  Look(Variant(int16_t(FPais)), Variant(int16_t(FDpto)), Variant::Null(), Variant::Null());
  EXPECT_NE(FDtm.QryDpto().RecNo(), last);
  EXPECT_EQ(FDtm.QryDpto().FieldByName("cod_dpto").AsInteger(), FDpto);
  // The data of the first opening stays: new rows and another connection change nothing.
  FServer->Db().ExecSQL("DELETE FROM GN_DIVIP");
  // Never configured, so the names it seems to deliver below come from rows already in memory.
  SDCOMConnection other;
  EXPECT_EQ(Look(Variant(int16_t(FPais)), Variant(int16_t(FDpto)), Variant(int16_t(FMpio)),
                 Variant(int32_t(FLoca))),
            (std::array<std::string, 4>{FNomPais, FNomDpto, FNomMpio, FNomLoca}));
  std::array<std::string, 4> names;
  FDtm.LocalQuerys(other, Variant(int16_t(FPais)), Variant(int16_t(FDpto)), Variant(int16_t(FMpio)),
                   Variant::Null(), names[0], names[1], names[2], names[3]);
  EXPECT_EQ(names[2], FNomMpio);
  EXPECT_EQ(FDtm.QryDpto().RecordCount(), dptoRows);
}

TEST_P(GeoLookups, DiviPolWritesTheServersAnswerIntoTheFields) {
  TClientDataSet target;
  for (const char* name : {"PAIS", "DPTO", "MPIO", "LOCA"})
    target.AddField(name, TFieldType::String, 40);
  target.CreateDataSet();
  // The fields are written into this appended record, which the test does not post.
  target.Append();
  // Codes go to the server in level order, and the answer's items are paired with the field names
  // by position.
  FDtm.DiviPol(
      FCnx, target,
      {Variant(int16_t(FPais)), Variant(int16_t(FDpto)), Variant(int16_t(FMpio)), Variant::Null()},
      {"PAIS", "DPTO", "MPIO", "LOCA"});
  EXPECT_EQ(target.FieldByName("PAIS").AsString(), FNomPais);
  EXPECT_EQ(target.FieldByName("DPTO").AsString(), FNomDpto);
  EXPECT_EQ(target.FieldByName("MPIO").AsString(), FNomMpio);
  // The null went as 0: no locality asked, an empty name.
  EXPECT_EQ(target.FieldByName("LOCA").AsString(), "");
  // A refusal raises the server's message and writes nothing.
  target.FieldByName("PAIS").SetAsString("sin cambio");
  EXPECT_THAT(
      [&] { FDtm.DiviPol(FCnx, target, {Variant("x")}, {"PAIS"}); },
      ::testing::ThrowsMessage<Exception>("Error en DiviPol: el código 0 no es un número entero"));
  EXPECT_EQ(target.FieldByName("PAIS").AsString(), "sin cambio");
  // More field names than answer items: the variant index error after the fields before it.
  EXPECT_THROW(FDtm.DiviPol(FCnx, target, {Variant(int16_t(FPais))},
                            {"PAIS", "DPTO", "MPIO", "LOCA", "PAIS"}),
               EVariantError);
  // The marker is gone although the call raised: fields are written one by one until the names run
  // past the answer, so a failure of this kind leaves a partly filled record.
  EXPECT_EQ(target.FieldByName("PAIS").AsString(), FNomPais);
  EXPECT_THROW(FDtm.DiviPol(FCnx, target, {Variant(int16_t(FPais))}, {"NOEXISTE"}), EDatabaseError);
}

INSTANTIATE_TEST_SUITE_P(Backends, GeoLookups, ::testing::Values(TBackend::Sqlite, TBackend::Pg),
                         [](const auto& pInfo) { return testing::BackendName(pInfo.param); });

}  // namespace
}  // namespace velora
