/*
 * Checks how the library connection is prepared, where its settings come from and what it reports
 * when it cannot open. ConfigureDBGnLibre sets up an SDatabase without opening it; after a
 * connect, a handler sends statements chosen by driver name, which a recording driver registered
 * by the test captures. The settings come from the environment when it names a driver, otherwise
 * from the configuration file, and failing that from an embedded SQLite default, so the main
 * fixture gives its tests a root folder and an environment of their own. The last test reads real
 * values to check the type mapping.
 */
#include <velora/gnlibre/queries/library_connection.h>
#include <velora/platform/settings_layers.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/data/squery.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include "tests/gnlibre/errorlog/log_fixture.h"
#include "tests/support/expect_raises.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace velora::queries {
namespace {

namespace fs = std::filesystem;

using velora::testing::ExpectRaises;
using velora::testing::TScopedEnv;

// A suite root of its own (VELORA_ROOT) and no library connection settings in the environment.
class LibraryConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEnv.push_back(std::make_unique<TScopedEnv>("VELORA_ROOT", FRoot.Path().c_str()));
    // A null value takes the variable out of the environment, so that settings of the machine
    // running the tests cannot choose the driver.
    for (const char* name : {"VELORA_DB_DRIVER", "VELORA_DB_DATABASE", "VELORA_DB_SERVER",
                             "VELORA_DB_USER", "VELORA_DB_PASSWORD", "VELORA_DB_CONNINFO"})
      FEnv.push_back(std::make_unique<TScopedEnv>(name, nullptr));
  }
  void TearDown() override { FEnv.clear(); }
  // The configuration file, in other letter cases than the suite's names (matched without case).
  void WriteConfig(const std::string& pStContent) { FRoot.Write("VERSION/textos.INI", pStContent); }
  // The guard is kept in FEnv, since the variable has to stay set after this call returns, until
  // the test is over.
  void SetEnv(const char* pStName, const char* pStValue) {
    FEnv.push_back(std::make_unique<TScopedEnv>(pStName, pStValue));
  }

  const velora::testing::TTempFolder FRoot{"velora-dbgnlibre"};
  std::vector<std::unique_ptr<TScopedEnv>> FEnv;
};

// A driver that records every statement it is given.
class TRecordingStatement : public TDriverStatement {
 public:
  TRecordingStatement(std::vector<std::string>& pLog, std::string pStSql, bool pBoFail)
      : FLog(pLog), FStSql(std::move(pStSql)), FBoFail(pBoFail) {}
  // The text is logged before the failure is raised, so a refused statement also shows in the log.
  // The parameters are ignored.
  TDriverResult Execute(const std::vector<TDriverParam>&) override {
    FLog.push_back(FStSql);
    if (FBoFail) throw ESqlError("rechazada: " + FStSql, 42);
    return {};
  }

 private:
  // A reference to the log of the TRecordingDriver, which must outlive the statement.
  std::vector<std::string>& FLog;
  std::string FStSql;
  bool FBoFail;
};

// Gives out recording statements and does nothing for transactions: InTransaction answers false
// whatever was called before. The statement chosen to fail is found by comparing its whole text.
class TRecordingConnection : public TDriverConnection {
 public:
  TRecordingConnection(std::vector<std::string>& pLog, std::string pStFailing)
      : FLog(pLog), FStFailing(std::move(pStFailing)) {}
  std::string Placeholder(std::size_t pIndex) const override {
    return "?" + std::to_string(pIndex);
  }
  std::unique_ptr<TDriverStatement> Prepare(const std::string& pStSql, std::size_t) override {
    return std::make_unique<TRecordingStatement>(FLog, pStSql, pStSql == FStFailing);
  }
  void StartTransaction(int) override {}
  void Commit() override {}
  void Rollback() override {}
  bool InTransaction() const override { return false; }
  void Savepoint(const std::string&) override {}
  void ReleaseSavepoint(const std::string&) override {}
  void RollbackToSavepoint(const std::string&) override {}

 private:
  std::vector<std::string>& FLog;
  std::string FStFailing;
};

// Keeps a driver registered under the given name for as long as the object lives. The factory
// captures this, and its connections write into the one log, so the object must stay where it is
// and outlive the databases opened through it; the tests declare it before their SDatabase for
// that reason.
class TRecordingDriver {
 public:
  explicit TRecordingDriver(const char* pStName, std::string pStFailing = {})
      : FRegistration(pStName, [this, failing = std::move(pStFailing)](const TDatabaseSettings&) {
          return std::make_unique<TRecordingConnection>(FLog, failing);
        }) {}
  const std::vector<std::string>& Log() const noexcept { return FLog; }

 private:
  // Declared before the registration, so the log exists before a connection can be made and is
  // destroyed only after the registration has ended.
  std::vector<std::string> FLog;
  TScopedDriverRegistration FRegistration;
};

// The order counts, as the log is compared as a sequence.
const std::vector<std::string> kMssqlStatements = {"SET NOCOUNT OFF", "SET DATEFORMAT dmy"};
const std::vector<std::string> kOraStatements = {
    "ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'"};

TEST_F(LibraryConnectionTest, AfterConnectSendsTheStatementsOfTheDriver) {
  struct TCase {
    const char* FStDriver;
    std::vector<std::string> FExpected;
  };
  // The statements are chosen by the driver's name without regard to case, and a driver with no
  // statements of its own gets none.
  const TCase cases[] = {
      {"MSSQL", kMssqlStatements}, {"mssql", kMssqlStatements}, {"MsSql", kMssqlStatements},
      {"ORA", kOraStatements},     {"ora", kOraStatements},     {"OTRO", {}},
  };
  for (const TCase& c : cases) {
    // Registered under the exact spelling of the case and dropped at the end of the turn, after
    // db.
    TRecordingDriver driver(c.FStDriver);
    SetEnv("VELORA_DB_DRIVER", c.FStDriver);
    SDatabase db;
    ConfigureDBGnLibre(db);
    // The name is kept as it was written, not turned into upper case.
    EXPECT_EQ(db.DriverName(), c.FStDriver);
    db.Open();
    EXPECT_EQ(driver.Log(), c.FExpected) << c.FStDriver;
    // After every connect.
    db.Close();
    db.Open();
    // The second connect repeats the statements: the log grows from 2 to 4 entries for MSSQL, from
    // 1 to 2 for ORA and stays at 0 for OTRO.
    EXPECT_EQ(driver.Log().size(), 2 * c.FExpected.size()) << c.FStDriver;
  }
}

TEST_F(LibraryConnectionTest, AFailingAfterConnectStatementReachesTheConnect) {
  // The second of the two statements is the one refused, so the first has already run when the
  // error comes.
  TRecordingDriver driver("MSSQL", "SET DATEFORMAT dmy");
  SetEnv("VELORA_DB_DRIVER", "MSSQL");
  SDatabase db;
  ConfigureDBGnLibre(db);
  EXPECT_THROW(db.Open(), ESqlError);
  // The error leaves no half-prepared session behind: the connection counts as not connected.
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(driver.Log(), kMssqlStatements);
}

TEST_F(LibraryConnectionTest, TheModuleConnectionUsesItsOwnHandler) {
  TRecordingDriver driver("mssql");
  SetEnv("VELORA_DB_DRIVER", "mssql");
  TDtmGnLibre lib;
  EXPECT_EQ(lib.DBGnLibre().Name(), "DBGnLibre");
  EXPECT_FALSE(lib.DBGnLibre().Connected());  // connects on first use only
  lib.DBGnLibre().Open();
  EXPECT_EQ(driver.Log(), kMssqlStatements);
  // Sender is not used: the handler works on DBGnLibre.
  SDatabase other;
  lib.DBGnLibreAfterConnect(other);
  // Two statements from the open and two from the direct call. The passed database was never
  // configured or opened, so the second pair also went through DBGnLibre.
  EXPECT_EQ(driver.Log().size(), 4u);
}

TEST_F(LibraryConnectionTest, ConfigurationOfTheConnection) {
  SDatabase db;
  // Set to the opposite of what is expected, so the checks below prove that ConfigureDBGnLibre
  // overwrites these properties rather than meeting defaults.
  db.SetLoginPrompt(true);
  db.SetSTransac(true);
  db.SetSIsolationLevel(xiSerializable);
  ConfigureDBGnLibre(db);
  EXPECT_EQ(db.Name(), "DBGnLibre");
  EXPECT_FALSE(db.LoginPrompt());
  EXPECT_FALSE(db.STransac());
  EXPECT_EQ(db.SIsolationLevel(), 0);
  EXPECT_FALSE(db.Connected());
  // Pairs of the type a driver reports and the type the fields get; the last two stand for types
  // that pass unchanged.
  const std::pair<TDataType, TDataType> mapped[] = {
      {ftBCD, ftFloat},         {ftFMTBcd, ftFloat},    {ftTimeStamp, ftDateTime},
      {ftWideString, ftString}, {ftInteger, ftInteger}, {ftString, ftString},
  };
  for (const auto& [source, target] : mapped) EXPECT_EQ(db.MapType(source), target);
}

TEST_F(LibraryConnectionTest, SettingsComeFromTheInstallationOnly) {
  // Nothing configured: nothing built in but the embedded default, SQLite on the suite's file.
  TDatabaseSettings settings = LibraryConnectionSettings(TEnvironment::OfProcess());
  EXPECT_EQ(settings.DriverName, "SQLITE");
  EXPECT_EQ(settings.Database, (FRoot.Path() / "Datos" / "velora.db").string());
  EXPECT_FALSE(settings.CreateDatabase);
  EXPECT_EQ(settings.Server, "");
  EXPECT_EQ(settings.UserName, "");
  EXPECT_EQ(settings.Password, "");

  // The configuration file's section; a password written there is not taken.
  WriteConfig(
      "[dbgnlibre]\nDriver=PG\nServer=db1:5433\nDatabase=velora\nUser=nomina\nPassword=no\n");
  // The same call now gives other values, so the file is read again and not remembered from the
  // first call.
  settings = LibraryConnectionSettings(TEnvironment::OfProcess());
  EXPECT_EQ(settings.DriverName, "PG");
  EXPECT_EQ(settings.Server, "db1:5433");
  EXPECT_EQ(settings.Database, "velora");
  EXPECT_EQ(settings.UserName, "nomina");
  EXPECT_EQ(settings.Password, "");

  // The environment, once it names a driver, replaces the file.
  SetEnv("VELORA_DB_DRIVER", "SQLITE");
  SetEnv("VELORA_DB_DATABASE", "/var/velora/suite.db");
  SetEnv("VELORA_DB_PASSWORD", "clave");
  settings = LibraryConnectionSettings(TEnvironment::OfProcess());
  EXPECT_EQ(settings.DriverName, "SQLITE");
  EXPECT_EQ(settings.Database, "/var/velora/suite.db");
  // The file is replaced as a whole, not merged: its db1:5433 is gone although VELORA_DB_SERVER is
  // not set. The password, refused from the file, is taken from the environment.
  EXPECT_EQ(settings.Server, "");
  EXPECT_EQ(settings.Password, "clave");
}

// The embedded default opens the suite's SQLite file once it exists, and never creates it: a
// missing file is an error naming it, the settings read and how to create it.
TEST_F(LibraryConnectionTest, EmbeddedDefaultOpensTheSuiteFileWithoutCreatingIt) {
  const fs::path file = FRoot.Path() / "Datos" / "velora.db";
  // With no such file on disk, the message shows the suite's own spelling of the path; once a file
  // exists, as in the unknown driver test below, it shows the name found on disk.
  const std::string ini = (FRoot.Path() / "Version" / "Textos.ini").string();
  {
    SDatabase db;
    ConfigureDBGnLibre(db);
    ExpectRaises<ESqlError>([&] { db.Open(); },
                            "Error al conectar (driver=SQLITE database=" + file.string() +
                                "): no existe el archivo de la base de datos " + file.string() +
                                "; configuración leída de la variable de entorno "
                                "VELORA_DB_DRIVER (sin valor) y la sección [DBGNLIBRE] de " +
                                ini +
                                " (claves Driver y Database); la base SQLite por omisión se crea "
                                "con velora-demodb --default");
    // A SQLite open that may create files would leave an empty one here and hide the wrong path
    // from then on.
    EXPECT_FALSE(fs::exists(file));
  }
  // As velora-demodb --default leaves it (the folder matched without regard to case).
  FRoot.Write("DATOS/velora.db", "");
  TDtmGnLibre lib;
  // Nothing opens the library connection beforehand; opening the query does it.
  SQuery q(&lib.DBGnLibre());
  q.SQL().SetText("SELECT 42 AS N");
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 42);
}

TEST_F(LibraryConnectionTest, AMistypedSqliteFileIsAnErrorNamingIt) {
  const fs::path file = FRoot.Path() / "no-existe.db";
  SetEnv("VELORA_DB_DRIVER", "sqlite");
  SetEnv("VELORA_DB_DATABASE", file.c_str());
  SDatabase db;
  ConfigureDBGnLibre(db);
  // The driver appears in the spelling given. As the environment chose the file, the message names
  // the variables and leaves out both the configuration file and the advice on creating the
  // default database.
  ExpectRaises<ESqlError>([&] { db.Open(); },
                          "Error al conectar (driver=sqlite database=" + file.string() +
                              "): no existe el archivo de la base de datos " + file.string() +
                              "; configuración leída de variables de entorno VELORA_DB_*");
  EXPECT_FALSE(fs::exists(file));
}

// A driver that is not there names the settings that chose it.
TEST_F(LibraryConnectionTest, AnUnknownDriverNamesTheSettingsRead) {
  // The name is known to the after-connect handler, but no driver is registered under it here: the
  // recording ones last only as long as their tests.
  WriteConfig("[DBGNLIBRE]\nDriver=MSSQL\n");
  const std::string ini = (FRoot.Path() / "VERSION" / "textos.INI").string();
  {
    SDatabase db;
    ConfigureDBGnLibre(db);
    ExpectRaises<EDatabaseError>(
        [&] { db.Open(); },
        "Error al conectar: controlador 'MSSQL' no registrado; configuración leída de la "
        "variable de entorno VELORA_DB_DRIVER (sin valor) y la sección [DBGNLIBRE] de " +
            ini + " (claves Driver y Database)");
  }
  // The file still says MSSQL; the environment's driver takes its place in both the attempt and
  // the message.
  SetEnv("VELORA_DB_DRIVER", "ODBC");
  SDatabase db;
  ConfigureDBGnLibre(db);
  ExpectRaises<EDatabaseError>([&] { db.Open(); },
                               "Error al conectar: controlador 'ODBC' no registrado; configuración "
                               "leída de variables de entorno VELORA_DB_*");
}

TEST_F(LibraryConnectionTest, APasswordIsNeverShown) {
  constexpr const char* kSecret = "s3creta-de-prueba";
  SetEnv("VELORA_DB_DRIVER", "PG");
  SetEnv("VELORA_DB_SERVER", "127.0.0.1:1");  // nothing listens there
  SetEnv("VELORA_DB_USER", "nomina");
  SetEnv("VELORA_DB_PASSWORD", kSecret);
  SDatabase db;
  ConfigureDBGnLibre(db);
  // Looks at the description of the settings first, then at the error of a failing connect, two
  // texts that could carry the password.
  EXPECT_EQ(db.Settings().Describe().find(kSecret), std::string::npos);
  // Matched by what must be absent, because the rest of the message is not fixed by this test.
  ExpectRaises<ESqlError>([&] { db.Open(); }, ::testing::Not(::testing::HasSubstr(kSecret)));
}

TEST_F(LibraryConnectionTest, VersionMSSQLReadsTheConfigurationOnEveryCall) {
  EXPECT_EQ(VersionMSSQL(), 65);  // no file
  struct TCase {
    const char* FStContent;
    int16_t FSmExpected;
  };
  // A missing section or key, an empty value and a text that is no number give 65, the same as no
  // file. A number too large for 16 bits is cut instead: 70000 - 65536 = 4464.
  const TCase cases[] = {
      {"[VERSION]\nMSSQL=90\n", 90},      {"[version]\nmssql=80\n", 80},
      {"[VERSION]\nMSSQL=noventa\n", 65}, {"[VERSION]\nMSSQL=\n", 65},
      {"[VERSION]\nORA=11\n", 65},        {"[OTRA]\nMSSQL=90\n", 65},
      {"[VERSION]\nMSSQL=70000\n", 4464},
  };
  for (const TCase& c : cases) {
    // The file is rewritten in each turn while the process goes on, so a remembered value would
    // fail at the second case.
    WriteConfig(c.FStContent);
    EXPECT_EQ(VersionMSSQL(), c.FSmExpected) << c.FStContent;
  }
  WriteConfig("[VERSION]\nMSSQL=90\n");
  const TDtmGnLibre lib;
  EXPECT_EQ(lib.VersionMSSQL(), 90);
}

// Values read through the library connection arrive as its rules say: packed decimals as
// double, date-time stamps as date-time, wide texts as plain texts; other types unchanged.
class LibraryConnectionDbTest : public velora::testing::TLogDbTest {};

TEST_P(LibraryConnectionDbTest, ValuesArriveInTheMappedTypes) {
  FDb->Exec(
      "CREATE TABLE NM_PRUEB (VAL_DECI NUMERIC(12, 2), FEC_HORA TIMESTAMP, NOM_PRUE "
      "VARCHAR(20), NUM_PRUE INTEGER)");
  FDb->Exec("INSERT INTO NM_PRUEB VALUES (12.25, '2024-03-05 12:00:00', 'Nómina', 7)");
  SDatabase db;
  ConfigureDBGnLibre(db);
  // Has to follow ConfigureDBGnLibre, which sets the connection settings itself. This puts the
  // test database in their place and keeps the type mapping.
  db.SetSettings(FDb->Settings());
  SQuery q(&db);
  q.SQL().SetText("SELECT VAL_DECI, FEC_HORA, NOM_PRUE, NUM_PRUE FROM NM_PRUEB");
  q.Open();
  EXPECT_EQ(q.FieldByName("VAL_DECI").DataType(), ftFloat);
  // The field's declared type and the kind of the value inside are separate, and the mapping has
  // to reach both.
  EXPECT_EQ(q.FieldByName("VAL_DECI").Value().Type(), TVarType::Double);
  EXPECT_DOUBLE_EQ(q.FieldByName("VAL_DECI").AsFloat(), 12.25);
  EXPECT_EQ(q.FieldByName("FEC_HORA").DataType(), ftDateTime);
  // A date-time counts in days, so 12:00 is half a day: the date's value plus 0.5.
  EXPECT_EQ(q.FieldByName("FEC_HORA").AsDateTime(),
            TDateTime(EncodeDate(2024, 3, 5).Value() + 0.5));
  EXPECT_EQ(q.FieldByName("NOM_PRUE").DataType(), ftString);
  EXPECT_EQ(q.FieldByName("NOM_PRUE").AsString(), "Nómina");
  EXPECT_EQ(q.FieldByName("NUM_PRUE").DataType(), ftInteger);
}

VELORA_INSTANTIATE_DRIVERS(LibraryConnectionDbTest);

}  // namespace
}  // namespace velora::queries
