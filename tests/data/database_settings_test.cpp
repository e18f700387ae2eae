#include <velora/data/database_settings.h>
#include <velora/platform/settings_layers.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include "tests/support/expect_raises.h"
#include "tests/support/scoped_env.h"

namespace velora {
namespace {

using velora::testing::ExpectRaises;
using velora::testing::TScopedEnv;

TEST(DatabaseSettings, FromIniReadsEverythingButAPassword) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("velora_dbsettings_" + std::to_string(::getpid()) + ".ini");
  {
    std::ofstream file(path);
    file << "[Otra]\nDriver=ORA\n[BaseDatos]\nDriver = "
            "PG\nDatabase=velora\nServer=db1:5433\nUser=app\n"
            "Password=NoSeLee\nConnInfo=sslmode=require\nBusyTimeout=2500\n";
  }
  const TDatabaseSettings settings = TDatabaseSettings::FromIni(path, "basedatos");
  std::filesystem::remove(path);
  EXPECT_EQ(settings.DriverName, "PG");
  EXPECT_EQ(settings.Database, "velora");
  EXPECT_EQ(settings.Server, "db1:5433");
  EXPECT_EQ(settings.UserName, "app");
  EXPECT_EQ(settings.Password, "") << "an INI file holds no password";
  EXPECT_EQ(settings.ConnInfo, "sslmode=require");
  EXPECT_EQ(settings.BusyTimeoutMs, 2500);
  EXPECT_EQ(settings.Source, "sección [basedatos] de " + path.string());

  const TDatabaseSettings missing = TDatabaseSettings::FromIni(path, "BaseDatos");
  EXPECT_EQ(missing.DriverName, "");
  EXPECT_EQ(missing.BusyTimeoutMs, TDatabaseSettings::kDefaultBusyTimeoutMs);
}

TEST(DatabaseSettings, FromEnvironment) {
  const TScopedEnv driver("VELORA_DLTEST_DRIVER", "SQLITE");
  const TScopedEnv database("VELORA_DLTEST_DATABASE", "/tmp/x.db");
  const TScopedEnv user("VELORA_DLTEST_USER", "app");
  const TScopedEnv password("VELORA_DLTEST_PASSWORD", "Clave-Entorno");
  const TScopedEnv timeout("VELORA_DLTEST_BUSY_TIMEOUT", "0");
  const TDatabaseSettings settings = TDatabaseSettings::FromEnvironment(TEnvironment::OfProcess(), "VELORA_DLTEST_");
  EXPECT_EQ(settings.DriverName, "SQLITE");
  EXPECT_EQ(settings.Database, "/tmp/x.db");
  EXPECT_EQ(settings.Server, "");
  EXPECT_EQ(settings.UserName, "app");
  EXPECT_EQ(settings.Password, "Clave-Entorno");
  EXPECT_EQ(settings.BusyTimeoutMs, 0);
  EXPECT_EQ(settings.Describe(), "driver=SQLITE database=/tmp/x.db user=app");
  EXPECT_EQ(settings.Source, "variables de entorno VELORA_DLTEST_*");
  EXPECT_EQ(TDatabaseSettings().Source, "");
}

// A connect that fails names where its settings were read; SQLite without CreateDatabase
// opens an existing file only.
TEST(DatabaseSettings, FailedConnectNamesTheSourceAndAMissingFileIsNotCreated) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("velora_dbsettings_nuevo_" + std::to_string(::getpid()) + ".db");
  TDatabaseSettings settings;
  settings.DriverName = "SQLITE";
  settings.Database = path.string();
  settings.CreateDatabase = false;
  settings.Source = "la prueba";
  {
    SDatabase db(settings);
    ExpectRaises<ESqlError>([&] { db.Open(); },
                            "Error al conectar (driver=SQLITE database=" + path.string() +
                                "): no existe el archivo de la base de datos " + path.string() +
                                "; configuración leída de la prueba");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  settings.DriverName = "";
  ExpectRaises<EDatabaseError>([&] { SDatabase(settings).Open(); },
                               "Error al conectar: no se indicó el controlador; configuración "
                               "leída de la prueba");
  settings.DriverName = "DB2";
  ExpectRaises<EDatabaseError>([&] { SDatabase(settings).Open(); },
                               "Error al conectar: controlador 'DB2' no registrado; configuración "
                               "leída de la prueba");
  // Created when asked, as before.
  settings.DriverName = "SQLITE";
  settings.CreateDatabase = true;
  SDatabase(settings).Open();
  EXPECT_TRUE(std::filesystem::exists(path));
  std::error_code error;
  for (const char* suffix : {"", "-wal", "-shm"})
    std::filesystem::remove(path.string() + suffix, error);
}

TEST(DatabaseSettings, BadBusyTimeoutKeepsTheDefault) {
  for (const char* text : {"", "-1", "abc", "12ms", "99999999999", " 5"}) {
    const TScopedEnv timeout("VELORA_DLTEST_BUSY_TIMEOUT", text);
    EXPECT_EQ(TDatabaseSettings::FromEnvironment(TEnvironment::OfProcess(), "VELORA_DLTEST_").BusyTimeoutMs,
              TDatabaseSettings::kDefaultBusyTimeoutMs)
        << "'" << text << "'";
  }
}

TEST(DatabaseSettings, ServerTimeoutsFromIniAndEnvironmentWithTheirDefaults) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("velora_dbtimeouts_" + std::to_string(::getpid()) + ".ini");
  {
    std::ofstream file(path);
    file << "[BaseDatos]\nConnectTimeout=4\nKeepAlive=0\nStatementTimeout=60\n"
            "[Mala]\nConnectTimeout=-1\nKeepAlive=10s\nStatementTimeout=\n";
  }
  const TDatabaseSettings ini = TDatabaseSettings::FromIni(path, "BaseDatos");
  const TDatabaseSettings bad = TDatabaseSettings::FromIni(path, "Mala");
  std::filesystem::remove(path);
  EXPECT_EQ(ini.ConnectTimeoutSec, 4);
  EXPECT_EQ(ini.KeepAliveSec, 0);
  EXPECT_EQ(ini.StatementTimeoutSec, 60);
  for (const TDatabaseSettings& defaults : {bad, TDatabaseSettings()}) {
    EXPECT_EQ(defaults.ConnectTimeoutSec, 10);
    EXPECT_EQ(defaults.KeepAliveSec, 30);
    EXPECT_EQ(defaults.StatementTimeoutSec, 300);
  }
  const TScopedEnv connect("VELORA_DLTEST_CONNECT_TIMEOUT", "7");
  const TScopedEnv keepAlive("VELORA_DLTEST_KEEPALIVE", "15");
  const TScopedEnv statement("VELORA_DLTEST_STATEMENT_TIMEOUT", "0");
  const TDatabaseSettings env = TDatabaseSettings::FromEnvironment(TEnvironment::OfProcess(), "VELORA_DLTEST_");
  EXPECT_EQ(env.ConnectTimeoutSec, 7);
  EXPECT_EQ(env.KeepAliveSec, 15);
  EXPECT_EQ(env.StatementTimeoutSec, 0);
}

TEST(DatabaseSettings, SynchronousFromIniAndEnvironment) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("velora_dbsync_" + std::to_string(::getpid()) + ".ini");
  {
    std::ofstream file(path);
    file << "[BaseDatos]\nDriver=SQLITE\nSynchronous=normal\n[Otra]\nDriver=SQLITE\n";
  }
  EXPECT_EQ(TDatabaseSettings::FromIni(path, "BaseDatos").Synchronous, TSqliteSynchronous::Normal);
  EXPECT_EQ(TDatabaseSettings::FromIni(path, "Otra").Synchronous, TSqliteSynchronous::Full);
  std::filesystem::remove(path);
  const struct {
    const char* Text;
    TSqliteSynchronous Expected;
  } cases[] = {
      {"OFF", TSqliteSynchronous::Off},      {"Normal", TSqliteSynchronous::Normal},
      {"full", TSqliteSynchronous::Full},    {"EXTRA", TSqliteSynchronous::Extra},
      {"", TSqliteSynchronous::Full},        {"1", TSqliteSynchronous::Normal},
      {"4", TSqliteSynchronous::Full},       {"rapido", TSqliteSynchronous::Full},
      {" NORMAL", TSqliteSynchronous::Full},
  };
  for (const auto& c : cases) {
    const TScopedEnv synchronous("VELORA_DLTEST_SYNCHRONOUS", c.Text);
    EXPECT_EQ(TDatabaseSettings::FromEnvironment(TEnvironment::OfProcess(), "VELORA_DLTEST_").Synchronous, c.Expected)
        << "'" << c.Text << "'";
  }
}

TEST(DatabaseSettings, ScrubHidesEveryFormOfThePassword) {
  const struct {
    const char* Password;
    const char* ConnInfo;
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"s3cr3t", "", "auth failed for s3cr3t (s3cr3t)", "auth failed for **** (****)"},
      {"", "host=db password=pw1 user=x", "bad pw1", "bad ****"},
      {"", "password = 'p w\\'2' host=db", "bad p w'2", "bad ****"},
      {"", "password=p\\ 3", "bad p 3", "bad ****"},
      {"", "postgresql://user:pw4@db:5432/velora", "bad pw4", "bad ****"},
      {"", "postgres://user@db/velora", "nothing user", "nothing user"},
      {"", "host=db", "nothing db", "nothing db"},
      {"", "", "nothing", "nothing"},
      {"", "postgresql://u:se@cr@t@db/v", "bad se@cr@t", "bad ****"},
      {"", "postgresql://u:p%40w5@db/v", "bad p%40w5 p@w5", "bad **** ****"},
      {"", "postgresql://u@db/v?sslmode=require&password=pw6", "bad pw6", "bad ****"},
      {"", "postgresql://u@db/v?pass%77ord=p%2Dw7&password=pw8", "bad p%2Dw7 p-w7 pw8",
       "bad **** **** ****"},
      {"", "password=pw9 host=db password=pw10", "bad pw9 pw10", "bad **** ****"},
      // Texts libpq cannot read: nothing of them after the scheme is shown.
      {"", "postgresql://u@db/v?password=pw11%zz", "invalid token: \"pw11%zz\"",
       "invalid token: \"****\""},
      {"", "host=db password='pw 12", "unterminated: 'pw 12", "unterminated: ****"},
  };
  for (const auto& c : cases) {
    TDatabaseSettings settings;
    settings.Password = c.Password;
    settings.ConnInfo = c.ConnInfo;
    EXPECT_EQ(settings.Scrub(c.Text), c.Expected) << c.ConnInfo;
  }
}

TEST(DatabaseSettings, DescribeNeverShowsThePassword) {
  TDatabaseSettings settings;
  settings.DriverName = "PG";
  settings.Server = "db1";
  settings.Database = "velora";
  settings.UserName = "app";
  settings.Password = "Clave";
  settings.ConnInfo = "password=Clave2";
  EXPECT_EQ(settings.Describe(), "driver=PG server=db1 database=velora user=app");
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

TEST(DatabaseSettings, ConnInfoHoldsPasswordInEveryForm) {
  const struct {
    const char* Text;
    bool Holds;
  } cases[] = {
      {"host=db1 dbname=velora user=app", false},
      {"host=db1 password=x", true},
      {"host=db1 PASSWORD = 'x y'", true},
      {"postgresql://app@db1/velora", false},
      {"postgresql://app:secreto@db1/velora", true},
      {"postgres://db1/velora?password=x", true},
      // libpq decodes a parameter's name as well as its value.
      {"postgres://db1/velora?pass%77ord=x", true},
      {"velora", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnInfoHoldsPassword(c.Text), c.Holds) << c.Text;
}

}  // namespace
}  // namespace velora
