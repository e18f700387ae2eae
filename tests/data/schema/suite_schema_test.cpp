/*
 * Creates the suite's tables with CreateSuiteSchema and tests them by running statements against
 * them: column types, keys, required values, row numbering and transactions. The SuiteSchema
 * fixture creates the tables before each test on each instantiated backend, so a test that calls
 * CreateSuiteSchema again is checking a repeated run. The SuiteSchemaDrivers tests work without
 * the fixture, because they check which driver names are accepted.
 */
#include <velora/data/schema/suite_schema.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../test_databases.h"
#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>
#include "schema_test_rows.h"
#include "tests/support/expect_raises.h"

namespace velora::testing {
namespace {

class SuiteSchema : public TDatabaseTest {
 protected:
  // The schema is created once on the fresh file or PostgreSQL schema.
  void SetUp() override {
    // A skip inside the base SetUp returns only from that function, so this one goes on and has to
    // ask IsSkipped before it touches the database.
    TDatabaseTest::SetUp();
    if (!IsSkipped()) CreateSuiteSchema(Db());
  }
  std::vector<std::vector<std::string>> Rows(const std::string& pStSql) {
    return RowsOn(Db(), pStSql);
  }

  bool TableExists(const std::string& pStTable) {
    // pStTable must be given in upper case, since only the stored name goes through UPPER.
    // PostgreSQL keeps unquoted names in lower case, so GN_PAISE is stored as gn_paise and still
    // matches. current_schema() leaves out tables of the same name in other schemas.
    const std::string sql =
        IsPg() ? "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                 "current_schema() AND UPPER(table_name) = '" +
                     pStTable + "'"
               : "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND UPPER(name) = '" +
                     pStTable + "'";
    return Scalar(sql) == "1";
  }
};

const char* const kTables[] = {"GN_EMPRE", "BI_EMPLE", "NM_CONTR", "GN_RGPRO",
                               "GN_PROGR", "GN_LOGPR", "GN_DLOGE", "GN_DLOGF",
                               "GN_CORMT", "GN_PAISE", "GN_DIVIP"};

TEST_P(SuiteSchema, CreatesEveryTableAndRunsAgainWithoutChange) {
  // This row shows that a repeated run keeps existing data: dropping and creating the table again
  // would lose it, and inserting it again would give two rows or an error.
  Exec("INSERT INTO GN_PROGR (COD_PROG) VALUES ('VNmPidun')");
  CreateSuiteSchema(Db());
  CreateSuiteSchema(Db());
  for (const char* table : kTables) {
    SCOPED_TRACE(table);
    EXPECT_TRUE(TableExists(table));
  }
  EXPECT_EQ(Rows("SELECT COD_PROG FROM GN_PROGR").size(), 1u);
  EXPECT_FALSE(Db().InTransaction());
}

// The columns the suite's statements name, read back with the types its screens expect.
TEST_P(SuiteSchema, ColumnsHaveTheSuitesTypes) {
  // The one type that differs by backend: date and time columns are reported as ftTimeStamp on
  // PostgreSQL and as ftDateTime on SQLite.
  const TDataType dateTime = IsPg() ? ftTimeStamp : ftDateTime;
  // The types are those the driver reports for a query, not the declared SQL types. Codes and
  // amounts such as COD_EMPL, SUE_BASI and NUM_RGPR are expected as ftFloat, not as an integer
  // type.
  struct {
    const char* Table;
    const char* Column;
    TDataType Type;
  } cases[] = {
      {"BI_EMPLE", "COD_EMPR", ftSmallint},   {"BI_EMPLE", "COD_EMPL", ftFloat},
      {"BI_EMPLE", "NOM_EMPL", ftWideString}, {"BI_EMPLE", "TIP_DOCU", ftWideString},
      {"BI_EMPLE", "PAI_RESI", ftSmallint},   {"BI_EMPLE", "MPI_RESI", ftSmallint},
      {"BI_EMPLE", "SEX_EMPL", ftWideString}, {"BI_EMPLE", "TEL_TRAB", ftWideString},
      {"NM_CONTR", "NRO_CONT", ftWideString}, {"NM_CONTR", "COD_AREA", ftInteger},
      {"NM_CONTR", "COD_CARG", ftWideString}, {"NM_CONTR", "FEC_INGR", dateTime},
      {"NM_CONTR", "SUE_BASI", ftFloat},      {"GN_RGPRO", "RMT_IPRO", ftInteger},
      {"GN_RGPRO", "NUM_RGPR", ftFloat},      {"GN_RGPRO", "FEC_RGPR", dateTime},
      {"GN_DLOGE", "ACT_HORA", dateTime},     {"GN_DLOGE", "COD_EMPR", ftSmallint},
      {"GN_DLOGE", "RMT_ERRO", ftInteger},    {"GN_DLOGE", "RMT_THRD", ftInteger},
      {"GN_DLOGE", "TXT_ERRO", ftWideString}, {"GN_LOGPR", "RMT_LOGP", ftInteger},
      {"GN_DLOGF", "RMT_FLAG", ftInteger},    {"GN_DLOGF", "FEC_PROC", dateTime},
      {"GN_CORMT", "RMT_MAXI", ftInteger},    {"GN_PAISE", "cod_pais", ftSmallint},
      {"GN_PAISE", "ind_pais", ftInteger},    {"GN_DIVIP", "cod_mpio", ftSmallint},
      {"GN_DIVIP", "cod_loca", ftInteger},    {"GN_DIVIP", "nom_mpio", ftWideString},
      {"GN_EMPRE", "BMP_REPO", ftBlob},       {"GN_EMPRE", "PAI_EMPR", ftSmallint},
      {"GN_PROGR", "COD_PROG", ftWideString},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Table) + "." + c.Column);
    SQuery q(&Db());
    // WHERE 1 = 0 returns no rows but still describes the column, so the check works on empty
    // tables.
    q.SQL().SetText(std::string("SELECT ") + c.Column + " FROM " + c.Table + " WHERE 1 = 0");
    q.Open();
    ASSERT_EQ(q.FieldCount(), 1u);
    EXPECT_EQ(q.Fields()[0].DataType(), c.Type);
  }
  // The counter table has exactly three columns, in the order the generator inserts them.
  SQuery q(&Db());
  q.SQL().SetText("SELECT * FROM GN_CORMT WHERE 1 = 0");
  q.Open();
  // Inserts without a column list, like those in the next test, depend on this count and order; a
  // column added or moved would break them.
  ASSERT_EQ(q.FieldCount(), 3u);
  // PostgreSQL reports unquoted names in lower case, so the names are compared without regard to
  // case.
  EXPECT_TRUE(SameText(q.Fields()[0].FieldName(), "COD_EMPR"));
  EXPECT_TRUE(SameText(q.Fields()[1].FieldName(), "NOM_TABL"));
  EXPECT_TRUE(SameText(q.Fields()[2].FieldName(), "RMT_MAXI"));
}

TEST_P(SuiteSchema, CounterKeyIgnoresTheCaseOfTheTableName) {
  // The key is the company together with the table name. The next two rows differ from this one in
  // a single part each and are accepted.
  Exec("INSERT INTO GN_CORMT VALUES (1, 'GN_DLOGF', 5)");
  Exec("INSERT INTO GN_CORMT VALUES (2, 'gn_dlogf', 1)");  // another company
  Exec("INSERT INTO GN_CORMT VALUES (1, 'GN_DLOGE', 1)");  // another table
  for (const char* spelling : {"gn_dlogf", "GN_DLOGF", "Gn_DlogF"}) {
    SCOPED_TRACE(spelling);
    // Company 1 already has GN_DLOGF, so each spelling has to collide with that row, including
    // those that differ from it in case.
    EXPECT_THROW(Exec(std::string("INSERT INTO GN_CORMT VALUES (1, '") + spelling + "', 6)"),
                 ESqlError);
  }
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM GN_CORMT").at(0).at(0), "3");
  if (IsPg()) {
    // The generator's first insert on PostgreSQL steps back when another connection got there.
    SQuery q(&Db());
    // ON CONFLICT DO NOTHING turns the key violation into an insert of no rows. The bound gn_dlogf
    // becomes GN_DLOGF, which company 1 already has, so the statement reports 0 affected rows
    // instead of raising an error, and the 9 is not stored.
    q.SQL().SetText(
        "INSERT INTO GN_CORMT VALUES (:P_COD_EMPR, UPPER (:P_NOM_TABL), :P_RMT_MAXI) "
        "ON CONFLICT DO NOTHING");
    q.ParamByName("P_COD_EMPR").SetAsInteger(1);
    q.ParamByName("P_NOM_TABL").SetAsString("gn_dlogf");
    q.ParamByName("P_RMT_MAXI").SetAsInteger(9);
    EXPECT_EQ(q.ExecSQL(), 0);
  }
}

// The log writers' insert leaves RMT_ERRO out: the database numbers the rows, and a number
// freed by a deleted row is not handed out again.
TEST_P(SuiteSchema, DatabaseNumbersTheLogRows) {
  // Fills every column the statement names with fixed values except the thread, so rows inserted
  // with the same thread differ only in the number the database gives them.
  auto insert = [&](int pInThread) {
    SQuery q(&Db());
    q.SQL().SetText(
        "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
        "COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO) VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, "
        ":PST_ACT_ESTA, :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, :PST_COD_PROG, "
        ":PDT_FEC_PROC, :PIN_RMT_THRD, :PST_TXT_ERRO)");
    q.ParamByName("PST_ACT_USUA").SetAsString("ADMIN");
    q.ParamByName("PDT_ACT_HORA").SetAsDateTime(EncodeDate(2024, 3, 5));
    q.ParamByName("PST_ACT_ESTA").SetAsString("A");
    q.ParamByName("PSM_COD_EMPR").SetAsSmallInt(1);
    q.ParamByName("PIN_RMT_LOGP").SetAsInteger(4711);
    q.ParamByName("PST_COD_USUA").SetAsString("ADMIN");
    q.ParamByName("PST_COD_PROG").SetAsString("VNmPidun");
    q.ParamByName("PDT_FEC_PROC").SetAsDateTime(EncodeDate(2024, 3, 5));
    q.ParamByName("PIN_RMT_THRD").SetAsInteger(pInThread);
    q.ParamByName("PST_TXT_ERRO").SetAsString("x");
    q.ExecSQL();
  };
  insert(0);
  insert(1);
  insert(0);  // the same log key again: another row number keeps it apart
  auto numbers = [&] {
    std::vector<int> values;
    for (const auto& row : Rows("SELECT RMT_ERRO FROM GN_DLOGE ORDER BY RMT_ERRO"))
      values.push_back(std::stoi(row.at(0)));
    return values;
  };
  const std::vector<int> first = numbers();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_GT(first[0], 0);
  // The numbers only have to rise, not follow one another, because a database sequence may leave
  // gaps.
  EXPECT_LT(first[0], first[1]);
  EXPECT_LT(first[1], first[2]);
  // The highest number is the one to delete: numbering by the current maximum plus one would hand
  // it out again. With rows 1, 2 and 3, deleting 3 must make the next row at least 4.
  Exec("DELETE FROM GN_DLOGE WHERE RMT_ERRO = " + std::to_string(first[2]));
  insert(2);
  EXPECT_GT(numbers().back(), first[2]);
}

// Rows each key or rule must refuse; the setup rows before them are accepted.
TEST_P(SuiteSchema, KeysRefuseBadRows) {
  Exec("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR) VALUES (1, 'Empresa')");
  // The employee has to exist before the contract below, which refers to it by company and
  // employee code.
  Exec("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL) VALUES (1, 100)");
  Exec("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT) VALUES (1, 100, 'C1')");
  Exec("INSERT INTO GN_PROGR (COD_PROG) VALUES ('VNmPidun')");
  // Without a column list the values go by position: the fourth is the company and the ninth, 41,
  // is the number that must be unique within it.
  Exec(
      "INSERT INTO GN_DLOGF VALUES ('A', '2024-01-01 00:00:00', 'A', 1, 1, 'U', 'P', "
      "'2024-01-01 00:00:00', 41, 'x')");
  Exec("INSERT INTO GN_DIVIP VALUES (57, 5, 0, 0, 'ANTIOQUIA')");
  Exec("INSERT INTO GN_PAISE (cod_pais, nom_pais) VALUES (57, 'COLOMBIA')");
  // The statements repeat a key, leave out a required value or name an employee who does not
  // exist. Contract C3 uses employee 100, who exists only in company 1, so the reference has to
  // cover both columns. The second GN_DLOGF row changes other values but repeats company 1 and
  // number 41. SQLite checks references only on connections where foreign keys are switched on, so
  // C2 and C3 depend on that setting as well.
  const char* const mustFail[] = {
      "INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR) VALUES (1, 'Otra')",
      "INSERT INTO GN_EMPRE (COD_EMPR) VALUES (2)",
      "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL) VALUES (1, 100)",
      "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT) VALUES (1, 100, 'C1')",
      "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT) VALUES (1, 999, 'C2')",  // no employee
      "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT) VALUES (2, 100, 'C3')",  // nor here
      "INSERT INTO GN_PROGR (COD_PROG) VALUES ('VNmPidun')",
      "INSERT INTO GN_DLOGF VALUES ('A', '2024-01-01 00:00:00', 'A', 1, 2, 'U', 'P', "
      "'2024-01-01 00:00:00', 41, 'y')",
      "INSERT INTO GN_DLOGF (COD_EMPR, RMT_FLAG) VALUES (1, 42)",
      "INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP) VALUES (1, 1)",
      "INSERT INTO GN_DIVIP VALUES (57, 5, 0, 0, 'OTRO')",
      "INSERT INTO GN_PAISE (cod_pais, nom_pais) VALUES (57, 'OTRO')",
      "INSERT INTO GN_CORMT (COD_EMPR, RMT_MAXI) VALUES (1, 1)",
      "INSERT INTO BI_EMPLE (COD_EMPR) VALUES (1)",
  };
  for (const char* sql : mustFail) {
    SCOPED_TRACE(sql);
    // The test opens no transaction around these statements. On PostgreSQL the first failure
    // inside one would make the later statements fail as well, whatever their own fault.
    EXPECT_THROW(Exec(sql), ESqlError);
  }
  // GN_DLOGF numbers are per company: another company may use 41.
  Exec(
      "INSERT INTO GN_DLOGF VALUES ('A', '2024-01-01 00:00:00', 'A', 2, 1, 'U', 'P', "
      "'2024-01-01 00:00:00', 41, 'x')");
}

TEST_P(SuiteSchema, InsideTheCallersTransactionItStaysOpen) {
  // Removing one table gives CreateSuiteSchema something to create inside the transaction, so the
  // rollback has a visible effect.
  Exec("DROP TABLE GN_PAISE");
  Db().StartTransaction();
  CreateSuiteSchema(Db());
  // The rollback below needs the caller's transaction, so the test ends here if the call closed
  // it.
  ASSERT_TRUE(Db().InTransaction());
  EXPECT_TRUE(TableExists("GN_PAISE"));
  Db().Rollback();
  // Both SQLite and PostgreSQL undo CREATE TABLE in a rollback. If CreateSuiteSchema had committed
  // on its own, the table would still be here.
  EXPECT_FALSE(TableExists("GN_PAISE"));
  CreateSuiteSchema(Db());
  EXPECT_TRUE(TableExists("GN_PAISE"));
}

TEST_P(SuiteSchema, InsertProgramKeepsTheSpelling) {
  InsertProgram(Db(), "VNmPidun", "Proceso de Integracion por Demanda Dunar");
  // The search ignores case while the result must show the spelling that was inserted. RTRIM drops
  // any padding of a fixed-width column.
  EXPECT_EQ(Rows("SELECT RTRIM(COD_PROG), NOM_PROG FROM GN_PROGR WHERE UPPER (COD_PROG) = "
                 "UPPER ('vnmpidun')"),
            (std::vector<std::vector<std::string>>{
                {"VNmPidun", "Proceso de Integracion por Demanda Dunar"}}));
  // A second insert of the same code raises an error; it neither updates the name nor passes
  // silently.
  EXPECT_THROW(InsertProgram(Db(), "VNmPidun", "otra vez"), ESqlError);
}

VELORA_INSTANTIATE_BACKENDS(SuiteSchema);

TEST(SuiteSchemaDrivers, OtherDriversAreRefusedBeforeConnecting) {
  // The whole name has to match: SQLITE3 and postgres are refused although they resemble accepted
  // names, and so is an empty name.
  for (const char* driver : {"MSSQL", "mssql", "ORA", "", "SQLITE3", "postgres"}) {
    SCOPED_TRACE(driver);
    TDatabaseSettings settings;
    settings.DriverName = driver;
    SDatabase db(settings);
    ExpectRaises<Exception>([&] { CreateSuiteSchema(db); },
                            "Error al crear las tablas de la suite: el controlador '" +
                                std::string(driver) +
                                "' no es compatible (se admiten SQLITE y PG)");
    // The driver name is checked before any connection is tried, which is why these settings need
    // no database or server.
    EXPECT_FALSE(db.Connected());
  }
}

TEST(SuiteSchemaDrivers, DriverNamesIgnoreCase) {
  // The process number in the file name keeps test runs going on at the same time from sharing a
  // database.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("velora_schema_case_" + std::to_string(::getpid()) + ".db"))
                               .string();
  {
    // The inner block ends the query and the connection before the files are removed below.
    TDatabaseSettings settings;
    settings.DriverName = "SqLite";
    settings.Database = path;
    SDatabase db(settings);
    CreateSuiteSchema(db);
    SQuery q(&db);
    q.SQL().SetText("SELECT COUNT(*) AS N FROM GN_DIVIP");
    q.Open();
    // A count of 0 shows that the table exists and is empty; a missing table would raise an error
    // on Open.
    EXPECT_EQ(q.FieldByName("N").AsInteger(), 0);
  }
  std::error_code error;
  // SQLite may leave -wal and -shm files beside the database in write-ahead mode. The overload
  // with an error code does not throw, so a file that cannot be removed does not fail the test.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, error);
}

}  // namespace
}  // namespace velora::testing
