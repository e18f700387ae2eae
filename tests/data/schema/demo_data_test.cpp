/*
 * Fills empty databases with generated demo rows through FillDemoData and checks counts, keys,
 * text lengths, refusals and repeatability. The DemoData tests run on each instantiated backend
 * and go through Fill, which also records the progress the fill reports; the DemoDataDraw tests
 * open databases of their own. Most checks are SQL counts turned into numbers. The fill accepts
 * only a database whose tables are empty, so a test that needs a second fill to succeed must use
 * another database.
 */
#include <velora/data/schema/demo_data.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../test_databases.h"
#include <velora/data/schema/suite_schema.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>
#include "schema_test_rows.h"
#include "tests/support/expect_raises.h"

namespace velora::testing {
namespace {

// The order in which the fill reports its tables. FillsEveryTableWithTheRequestedSizes compares it
// position by position, so a change of order in the fill has to be repeated here.
constexpr const char* kTables[] = {"GN_PAISE", "GN_DIVIP", "GN_EMPRE",
                                   "GN_PROGR", "BI_EMPLE", "NM_CONTR"};

// The counts expected in FillsEveryTableWithTheRequestedSizes (2, 150, 4, 40 and 300) are these
// values written out again; change both together.
TDemoDataSize SmallSize() {
  TDemoDataSize size;
  size.InCompanies = 2;
  size.InEmployees = 150;
  size.InDepartments = 4;
  size.InMunicipalities = 40;
  size.InLocalities = 300;
  size.Seed = 7;
  return size;
}

class DemoData : public TDatabaseTest {
 protected:
  // std::stoll raises on a text that is not a number, so this suits queries such as COUNT(*),
  // which give a number even over an empty table.
  int64_t Number(const std::string& pStSql) { return std::stoll(Scalar(pStSql)); }
  std::vector<std::vector<std::string>> Rows(const std::string& pStSql) {
    return RowsOn(Db(), pStSql);
  }
  std::vector<std::pair<std::string, int64_t>> Fill(const TDemoDataSize& pSize) {
    std::vector<std::pair<std::string, int64_t>> progress;
    FillDemoData(Db(), pSize, [&](std::string_view pStTable, int64_t pInRows) {
      // The table name arrives as a view and is copied into a string, because the list is read
      // after the fill has returned.
      progress.emplace_back(std::string(pStTable), pInRows);
    });
    return progress;
  }
};

TEST_P(DemoData, FillsEveryTableWithTheRequestedSizes) {
  const auto progress = Fill(SmallSize());
  // The loop below uses one index for both lists, so a different length has to end the test here.
  ASSERT_EQ(progress.size(), std::size(kTables));
  for (std::size_t i = 0; i < progress.size(); ++i) {
    SCOPED_TRACE(kTables[i]);
    EXPECT_EQ(progress[i].first, kTables[i]);
    EXPECT_EQ(progress[i].second, Number(std::string("SELECT COUNT(*) FROM ") + kTables[i]));
  }
  EXPECT_EQ(Number("SELECT COUNT(*) FROM GN_EMPRE"), 2);
  EXPECT_EQ(Number("SELECT COUNT(*) FROM BI_EMPLE"), 150);
  // A lower bound: an employee has at least one contract and may have more.
  EXPECT_GE(Number("SELECT COUNT(*) FROM NM_CONTR"), 150);
  // GN_DIVIP keeps three levels in one table, told apart by zero codes: a department has cod_mpio
  // 0, a municipality has cod_mpio above 0 and cod_loca 0, and a locality has cod_loca above 0.
  // With SmallSize that makes 4 + 40 + 300 = 344 rows.
  EXPECT_EQ(Number("SELECT COUNT(*) FROM GN_DIVIP WHERE cod_mpio = 0"), 4);
  EXPECT_EQ(Number("SELECT COUNT(*) FROM GN_DIVIP WHERE cod_mpio > 0 AND cod_loca = 0"), 40);
  EXPECT_EQ(Number("SELECT COUNT(*) FROM GN_DIVIP WHERE cod_loca > 0"), 300);
  EXPECT_EQ(Number("SELECT COUNT(*) FROM GN_PROGR WHERE COD_PROG = 'VNmPidun'"), 1);
  EXPECT_EQ(Number("SELECT COUNT(*) FROM GN_PAISE WHERE cod_pais = 57"), 1);
  // Every company has a logo that is a bitmap.
  EXPECT_EQ(Number("SELECT COUNT(*) FROM GN_EMPRE WHERE BMP_REPO IS NULL OR NIT_EMPR IS NULL"), 0);
  SQuery q(&Db());
  q.SQL().SetText("SELECT BMP_REPO FROM GN_EMPRE WHERE COD_EMPR = 1");
  q.Open();
  // A BMP file starts with the two letters BM.
  EXPECT_EQ(q.FieldByName("BMP_REPO").AsString().substr(0, 2), "BM");
}

TEST_P(DemoData, KeysAreConsistent) {
  Fill(SmallSize());
  // Each query counts the rows that break one rule, so the expected result is 0 for all of them.
  // The check for employee codes subtracts the distinct codes from the rows: 150 employees with
  // one code repeated would give 150 - 149 = 1. It spans all companies, whereas contract numbers
  // need to be unique only within a company.
  struct {
    const char* What;
    const char* Sql;
  } orphans[] = {
      {"contract without employee",
       "SELECT COUNT(*) FROM NM_CONTR A WHERE NOT EXISTS (SELECT 1 FROM BI_EMPLE B "
       "WHERE B.COD_EMPR = A.COD_EMPR AND B.COD_EMPL = A.COD_EMPL)"},
      {"employee without current contract",
       "SELECT COUNT(*) FROM BI_EMPLE B WHERE NOT EXISTS (SELECT 1 FROM NM_CONTR A "
       "WHERE A.COD_EMPR = B.COD_EMPR AND A.COD_EMPL = B.COD_EMPL)"},
      {"employee of no company",
       "SELECT COUNT(*) FROM BI_EMPLE B WHERE NOT EXISTS (SELECT 1 FROM GN_EMPRE E WHERE "
       "E.COD_EMPR = B.COD_EMPR)"},
      {"residence that is no municipality",
       "SELECT COUNT(*) FROM BI_EMPLE B WHERE NOT EXISTS (SELECT 1 FROM GN_DIVIP D WHERE "
       "D.cod_pais = "
       "B.PAI_RESI AND D.cod_dpto = B.DTO_RESI AND D.cod_mpio = B.MPI_RESI AND D.cod_loca = 0)"},
      {"municipality without department",
       "SELECT COUNT(*) FROM GN_DIVIP M WHERE M.cod_mpio > 0 AND NOT EXISTS (SELECT 1 FROM "
       "GN_DIVIP D "
       "WHERE D.cod_pais = M.cod_pais AND D.cod_dpto = M.cod_dpto AND D.cod_mpio = 0 AND "
       "D.cod_loca = 0)"},
      {"locality without municipality",
       "SELECT COUNT(*) FROM GN_DIVIP L WHERE L.cod_loca > 0 AND NOT EXISTS (SELECT 1 FROM "
       "GN_DIVIP M "
       "WHERE M.cod_pais = L.cod_pais AND M.cod_dpto = L.cod_dpto AND M.cod_mpio = L.cod_mpio AND "
       "M.cod_loca = 0)"},
      {"division of no country",
       "SELECT COUNT(*) FROM GN_DIVIP D WHERE NOT EXISTS (SELECT 1 FROM GN_PAISE P WHERE "
       "P.cod_pais = D.cod_pais)"},
      {"company of no country",
       "SELECT COUNT(*) FROM GN_EMPRE E WHERE NOT EXISTS (SELECT 1 FROM GN_PAISE P WHERE "
       "P.cod_pais = E.PAI_EMPR)"},
      {"employee code used twice", "SELECT COUNT(*) - COUNT(DISTINCT COD_EMPL) FROM BI_EMPLE"},
      {"contract number used twice in a company",
       "SELECT COUNT(*) FROM (SELECT COD_EMPR, NRO_CONT FROM NM_CONTR GROUP BY COD_EMPR, NRO_CONT "
       "HAVING COUNT(*) > 1) X"},
      {"municipality code out of range",
       "SELECT COUNT(*) FROM GN_DIVIP WHERE cod_mpio < 0 OR cod_mpio > 999"},
  };
  for (const auto& check : orphans) {
    SCOPED_TRACE(check.What);
    EXPECT_EQ(Number(check.Sql), 0);
  }
  // The contract statement of the employee list joins every contract to its employee.
  EXPECT_EQ(Number("SELECT COUNT(*) FROM NM_CONTR A,BI_EMPLE B WHERE A.COD_EMPR = B.COD_EMPR "
                   "AND A.COD_EMPL = B.COD_EMPL"),
            Number("SELECT COUNT(*) FROM NM_CONTR"));
}

TEST_P(DemoData, TextsFitTheirColumns) {
  Fill(SmallSize());
  // SQLite does not enforce the declared length of a text column, so a text that is too long would
  // be stored there without an error and has to be found by measuring it.
  for (const auto& row : Rows("SELECT nom_mpio FROM GN_DIVIP"))
    EXPECT_LE(Utf8Length(row.at(0)), 30u);
  for (const auto& row : Rows("SELECT NOM_EMPL, APE_EMPL, BOX_MAIL, DIR_RESI, TIP_DOCU, SEX_EMPL, "
                              "NAC_IONA FROM BI_EMPLE")) {
    EXPECT_LE(Utf8Length(row[0]), 40u);
    EXPECT_LE(Utf8Length(row[1]), 40u);
    // RowsOn turns a null into "<null>", which has no @ and is none of the codes listed below, so
    // a missing value fails these checks too. The length checks alone would let it pass.
    EXPECT_NE(row[2].find('@'), std::string::npos) << row[2];
    EXPECT_LE(Utf8Length(row[3]), 100u);
    EXPECT_TRUE(row[4] == "C" || row[4] == "E" || row[4] == "P" || row[4] == "T") << row[4];
    EXPECT_TRUE(row[5] == "F" || row[5] == "M") << row[5];
    EXPECT_TRUE(row[6] == "N" || row[6] == "E") << row[6];
  }
}

TEST_P(DemoData, SecondFillIsRefusedAndChangesNothing) {
  Fill(SmallSize());
  const int64_t employees = Number("SELECT COUNT(*) FROM BI_EMPLE");
  // The message names GN_PAISE, the first table of the fill, and its 27 rows. That number comes
  // from the generated countries and changes with them.
  ExpectRaises<Exception>(
      [&] { Fill(SmallSize()); },
      "Error al llenar la base de demostración: la tabla GN_PAISE ya tiene 27 filas; use una "
      "base de datos vacía");
  EXPECT_EQ(Number("SELECT COUNT(*) FROM BI_EMPLE"), employees);
  EXPECT_FALSE(Db().InTransaction());
}

TEST_P(DemoData, AnyTableWithRowsIsRefused) {
  CreateSuiteSchema(Db());
  // The row goes into GN_PROGR while GN_PAISE is still empty, so a check of the first table alone
  // would not be enough to refuse the fill.
  Exec("INSERT INTO GN_PROGR (COD_PROG) VALUES ('PROPIO')");
  EXPECT_THROW(Fill(SmallSize()), Exception);
  EXPECT_EQ(Number("SELECT COUNT(*) FROM GN_PAISE"), 0);
  EXPECT_EQ(Number("SELECT COUNT(*) FROM GN_PROGR"), 1);
}

// A failure halfway leaves nothing behind: the whole fill is one transaction.
TEST_P(DemoData, FailureLeavesNoRows) {
  CreateSuiteSchema(Db());
  // NM_CONTR comes last in the order the fill reports its tables, which places the failure after
  // the other five, the ones counted below.
  Exec("DROP TABLE NM_CONTR");
  Exec("CREATE TABLE NM_CONTR (COD_EMPR SMALLINT)");  // lacks the columns the fill writes
  EXPECT_THROW(Fill(SmallSize()), Exception);
  for (const char* table : {"GN_PAISE", "GN_DIVIP", "GN_EMPRE", "GN_PROGR", "BI_EMPLE"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(Number(std::string("SELECT COUNT(*) FROM ") + table), 0);
  }
}

VELORA_INSTANTIATE_BACKENDS(DemoData);

// Rows as texts, in a fixed order, from the first database of pDriver filled with pSize.
std::vector<std::vector<std::string>> Snapshot(TBackend pBackend, const TDemoDataSize& pSize) {
  // The fill refuses a database that already has rows, so two snapshots on the same backend each
  // need an empty one; this database lasts only for the call.
  TTestDatabase db(pBackend, "demo_snapshot");
  FillDemoData(db.Db(), pSize);
  auto rows = RowsOn(db.Db(),
                     "SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, TEL_MOVI, BOX_MAIL, DTO_RESI, "
                     "MPI_RESI, DIR_RESI "
                     "FROM BI_EMPLE ORDER BY COD_EMPR, COD_EMPL");
  // Division and contract rows join the employee rows in the same list. Their column counts differ
  // (9, 4 and 6), which does not matter because snapshots are only compared whole.
  for (auto& row : RowsOn(db.Db(),
                          "SELECT cod_dpto, cod_mpio, cod_loca, nom_mpio FROM GN_DIVIP "
                          "ORDER BY cod_dpto, cod_mpio, cod_loca"))
    rows.push_back(std::move(row));
  // RTRIM removes the padding that PostgreSQL returns with CHAR columns and SQLite does not add,
  // so that rows from both backends can be equal.
  for (auto& row :
       RowsOn(db.Db(),
              "SELECT COD_EMPR, COD_EMPL, RTRIM(NRO_CONT), COD_AREA, RTRIM(COD_CARG), SUE_BASI "
              "FROM NM_CONTR ORDER BY COD_EMPR, NRO_CONT"))
    rows.push_back(std::move(row));
  return rows;
}

TEST(DemoDataDraw, SameSeedSameRowsAnotherSeedOthers) {
  const TDemoDataSize size = SmallSize();
  const auto first = Snapshot(TBackend::Sqlite, size);
  EXPECT_EQ(Snapshot(TBackend::Sqlite, size), first);
  if (TestPgConnInfo() != nullptr) {
    // The drawn values must not depend on the backend: PostgreSQL has to give the very rows SQLite
    // gave for this seed.
    EXPECT_EQ(Snapshot(TBackend::Pg, size), first);
  }
  TDemoDataSize other = size;
  other.Seed = size.Seed + 1;
  EXPECT_NE(Snapshot(TBackend::Sqlite, other), first);
}

TEST(DemoDataDraw, SizesOutOfRangeAreRefused) {
  // The values stand in the order companies, employees, departments, municipalities, localities,
  // seed. The range for municipalities depends on the departments: at least one and at most 999
  // for each, so 3 departments take 3 to 2997 and 1 department takes 1 to 999. Each entry breaks a
  // single limit; 34 departments come with 40 municipalities so that only the department count is
  // wrong.
  struct {
    TDemoDataSize Size;
    const char* Message;
  } cases[] = {
      {{0, 10, 1, 1, 0, 1}, "el número de empresas debe estar entre 1 y 6"},
      {{7, 10, 1, 1, 0, 1}, "el número de empresas debe estar entre 1 y 6"},
      {{1, -1, 1, 1, 0, 1}, "el número de empleados no puede ser negativo"},
      {{1, 10, 0, 1, 0, 1}, "el número de departamentos debe estar entre 1 y 33"},
      {{1, 10, 34, 40, 0, 1}, "el número de departamentos debe estar entre 1 y 33"},
      {{1, 10, 3, 2, 0, 1}, "el número de municipios debe estar entre 3 y 2997"},
      {{1, 10, 1, 1000, 0, 1}, "el número de municipios debe estar entre 1 y 999"},
      {{1, 10, 1, 1, -5, 1}, "el número de localidades no puede ser negativo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    TDatabaseSettings settings;
    settings.DriverName = "SQLITE";
    settings.Database = ":memory:";
    SDatabase db(settings);
    ExpectRaises<Exception>([&] { FillDemoData(db, c.Size); },
                            std::string("Error al llenar la base de demostración: ") + c.Message);
    // The sizes are checked before the database is opened, so a refused call leaves no connection
    // behind.
    EXPECT_FALSE(db.Connected());
  }
}

TEST(DemoDataDraw, SmallestSizeWorks) {
  TTestDatabase db(TBackend::Sqlite, "demo_smallest");
  FillDemoData(db.Db(), {1, 0, 1, 1, 0, 1});
  // One department row plus one municipality row. Zero employees and zero localities are valid
  // sizes.
  EXPECT_EQ(RowsOn(db.Db(), "SELECT COUNT(*) FROM GN_DIVIP").at(0).at(0), "2");
  EXPECT_EQ(RowsOn(db.Db(), "SELECT COUNT(*) FROM BI_EMPLE").at(0).at(0), "0");
}

}  // namespace
}  // namespace velora::testing
