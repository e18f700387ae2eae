// The server's settings: layered key by key (defaults, INI file, environment, options), a value
// that cannot be read refused by name, source and form, and the listener's TLS rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/platform/exceptions.h>
#include <velora/server/server_settings.h>

#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using ::testing::HasSubstr;

// Runs the call and returns the text of the Exception it throws, so that the tests below can
// compare a refusal as a string. A call that throws nothing yields "<no error>", which matches
// none of the expected messages, so a value wrongly accepted fails the comparison. An exception of
// a type not derived from Exception is not caught here and fails the test by itself.
std::string ErrorOf(const std::function<void()>& pCall) {
  try {
    pCall();
  } catch (const Exception& e) {
    return e.what();
  }
  return "<no error>";
}

// The packaged unit sets some keys in its environment file and the rest in the INI file:
// both count, the environment winning where both say something.
TEST(ServerSettings, TheEnvironmentLayersOverTheIniFileKeyByKey) {
  const testing::TTempFolder folder("velora-settings");
  // The INI file names this list and the environment names another, so "SELECT 1" must not show up
  // in the result.
  const auto iniStatements = folder.Write("ini.txt", "SELECT 1 FROM VN_EMPLE\n");
  const auto ini =
      folder.Write("server.ini",
                   "[Database]\nDriver=SQLITE\nDatabase=/srv/suite.db\n"
                   "[Server]\nMaxRows=500\nSessionIdle=60\nMaxPacketBytes=2048\n"
                   "TempFileLimit=16\nCancelWhenClientGone=0\nClientStatements=" +
                       iniStatements.string() +
                       "\n[Listen]\nAddress=127.0.0.1:9100\nTlsCertificate=/etc/c.pem\n"
                       "TlsKey=/etc/k.pem\nMaxWaitingConnections=77\n");
  // These variables overlap the INI file on purpose: MaxRows is 500 there and 7 here, the temp
  // file limit 16 and 0, the TLS key two different paths. The read-only role is set here alone,
  // while SessionIdle and MaxPacketBytes are set in the INI file alone.
  const TEnvironment environment{
      {"VELORA_SERVER_MAX_ROWS", "7"},
       {"VELORA_SERVER_READ_ONLY_ROLE", "velora_lectura"},
       {"VELORA_DB_DRIVER", ""},
       {"VELORA_LISTEN_TLS_KEY", "/run/k.pem"},
       {"VELORA_SERVER_TEMP_FILE_LIMIT", "0"},
       {"VELORA_SERVER_CANCEL_WHEN_CLIENT_GONE", "1"},
       {"VELORA_SERVER_CLIENT_STATEMENTS",
        folder.Write("env.txt", "# listed\n\n  SELECT 2 FROM VN_EMPLE  \nSELECT 3 FROM VN_EMPLE\n")
            .string()}};
  const TServerSettings settings = TServerSettings::Load({ini, environment, {}});
  EXPECT_EQ(settings.MaxRows, 7);
  EXPECT_EQ(settings.ReadOnlyRole, "velora_lectura");
  // The environment sets other keys of the Server section but not this one, so the INI value
  // stands: a layer replaces single keys, not whole sections.
  EXPECT_EQ(settings.SessionIdleSeconds, 60);
  EXPECT_EQ(settings.StatementTimeoutMs, 30000);  // nobody set it: the default
  EXPECT_EQ(settings.MaxPacketBytes, 2048);
  // A zero is a value like another: it replaces the 16 of the INI file and is not taken as "not
  // set".
  EXPECT_EQ(settings.TempFileLimitMb, 0);
  EXPECT_TRUE(settings.CancelWhenClientGone);
  EXPECT_FALSE(TServerSettings{}.CancelWhenClientGone) << "by default a run outlives its client";
  // The environment's file replaces the INI file's list instead of adding to it. Within the file
  // the "# listed" line and the blank line are dropped, and the spaces around "SELECT 2 FROM
  // VN_EMPLE" are trimmed.
  EXPECT_THAT(settings.ClientStatements,
              ::testing::ElementsAre("SELECT 2 FROM VN_EMPLE", "SELECT 3 FROM VN_EMPLE"));
  EXPECT_EQ(settings.Database.DriverName, "SQLITE");
  EXPECT_EQ(settings.Database.Database, "/srv/suite.db");
  EXPECT_EQ(settings.Listen.Http.Port, 9100);
  EXPECT_EQ(settings.Listen.Http.TlsCertFile, "/etc/c.pem");
  // The certificate comes from the INI file and its key from the environment, so one TLS pair can
  // be made up from two layers.
  EXPECT_EQ(settings.Listen.Http.TlsKeyFile, "/run/k.pem");
  EXPECT_EQ(settings.Listen.Http.MaxWaitingConnections, 77u);
}

TEST(ServerSettings, AValueThatCannotBeReadIsRefusedByName) {
  const testing::TTempFolder folder("velora-settings");
  // A row carries its bad value in one place: either Ini is empty and the variable holds it, or
  // EnvName and EnvValue are null and the INI text holds it.
  struct TCase {
    const char* Ini;
    const char* EnvName;
    const char* EnvValue;
    // For a variable this is its name, in nearly every row with the quoted value after it. For an
    // INI key it stops at "de ", because the path that follows belongs to the temporary folder and
    // changes between runs.
    const char* Named;
  };
  // A number must be the whole text, so "10rows" and "15m" are refused rather than read as 10 and
  // 15. Others are well formed but out of range: 0 failed sign-ins where the least is 1, or a
  // TempFileLimit of 3000000 where the most is 2097151.
  const TCase cases[] = {
      {"", "VELORA_SERVER_MAX_ROWS", "10rows", "VELORA_SERVER_MAX_ROWS: '10rows'"},
      {"", "VELORA_SERVER_MAX_FAILED_SIGN_INS", "0", "VELORA_SERVER_MAX_FAILED_SIGN_INS: '0'"},
      {"", "VELORA_DB_BUSY_TIMEOUT", "-5", "VELORA_DB_BUSY_TIMEOUT: '-5'"},
      {"", "VELORA_DB_SYNCHRONOUS", "quizá", "VELORA_DB_SYNCHRONOUS: 'quizá'"},
      {"", "VELORA_LISTEN_ADDRESS", "127.0.0.1", "VELORA_LISTEN_ADDRESS: '127.0.0.1'"},
      {"", "VELORA_LISTEN_BEHIND_TLS_PROXY", "tal vez", "VELORA_LISTEN_BEHIND_TLS_PROXY"},
      {"", "VELORA_SERVER_MAX_PACKET_BYTES", "0", "VELORA_SERVER_MAX_PACKET_BYTES: '0'"},
      {"", "VELORA_SERVER_TEMP_FILE_LIMIT", "1GB", "VELORA_SERVER_TEMP_FILE_LIMIT: '1GB'"},
      {"", "VELORA_SERVER_CANCEL_WHEN_CLIENT_GONE", "yes",
       "VELORA_SERVER_CANCEL_WHEN_CLIENT_GONE: 'yes'"},
      {"", "VELORA_SERVER_CLIENT_STATEMENTS", "/nonexistent/sentencias.txt",
       "VELORA_SERVER_CLIENT_STATEMENTS: '/nonexistent/sentencias.txt'"},
      {"[Server]\nLockTime=15m\n", nullptr, nullptr, "[Server] LockTime de "},
      {"[Server]\nTempFileLimit=3000000\n", nullptr, nullptr, "[Server] TempFileLimit de "},
      {"[Listen]\nMaxConnections=muchas\n", nullptr, nullptr, "[Listen] MaxConnections de "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Named);
    // Each round writes the same file name again, so a row has to be loaded before the next one is
    // written.
    const auto ini = folder.Write("server.ini", c.Ini);
    TEnvironment environment;
    if (c.EnvName != nullptr) environment.Set(c.EnvName, c.EnvValue);
    const std::string error = ErrorOf([&] { TServerSettings::Load({ini, environment, {}}); });
    EXPECT_THAT(error, HasSubstr("Valor inválido en "));
    EXPECT_THAT(error, HasSubstr(c.Named));
    if (c.EnvName != nullptr) {
      // Loaded again with no INI path at all: the variable is checked even when there is no
      // settings file beneath it.
      EXPECT_THAT(ErrorOf([&] { TServerSettings::Load({{}, environment, {}}); }),
                  HasSubstr(c.Named));
    }
  }
}

// Each kind of setting, in each of its sections, layered: the default until a layer sets it,
// then the INI file, the environment over it, an option over both.
TEST(ServerSettings, EachKindOfSettingLayersDefaultIniEnvironmentOption) {
  const testing::TTempFolder folder("velora-settings");
  using TRead = std::function<std::string(const TServerSettings&)>;
  // One row follows one key through the layers. Ini, Env and Option are the texts as a user would
  // write them; Read turns the loaded setting into a string, so that numbers, flags, enums and
  // paths fit in one table.
  struct TCase {
    const char* Section;
    const char* Key;
    const char* Ini;  // nullptr: the section is never read from an INI file
    const char* Env;
    const char* Option;
    // Given in the form that Read returns, not as a user would write it: "2" for Synchronous, "0"
    // for BehindTlsProxy.
    std::string Default;
    TRead Read;
    // What each layer's value reads as (empty: as written).
    std::string IniRead = {};
    std::string EnvRead = {};
    std::string OptionRead = {};
  };
  // Makes a TRead from a getter of a whole number. std::to_string prints a bool as 0 or 1 and has
  // no overload for a scoped enum, which is why the enum rows cast to int first.
  const auto whole = [](auto pMember) {
    return TRead([pMember](const TServerSettings& p) { return std::to_string(pMember(p)); });
  };
  // Each layer's value reads differently from the layer directly beneath it, or the row would
  // prove nothing. Target goes 0, 1, 0, 1 for default, "http", "embedded" and "HTTP", which also
  // shows that case does not matter. Synchronous takes names and numbers alike: "OFF" is 0,
  // "normal" is 1 and "3" is 3.
  const TCase cases[] = {
      {"Database", "BusyTimeout", "200", "300", "400", "10000",
       whole([](const TServerSettings& p) { return p.Database.BusyTimeoutMs; })},
      {"Database", "Synchronous", "OFF", "normal", "3", "2",
       whole([](const TServerSettings& p) { return static_cast<int>(p.Database.Synchronous); }),
       "0", "1", "3"},
      {"Database", "Driver", "PG", "SQLITE", "ORA", "",
       [](const TServerSettings& p) { return p.Database.DriverName; }},
      {"Server", "MaxRows", "11", "12", "13", "100000",
       whole([](const TServerSettings& p) { return p.MaxRows; })},
      {"Server", "ReadOnlyRole", "a", "b", "c", "",
       [](const TServerSettings& p) { return p.ReadOnlyRole; }},
      {"Listen", "Address", "127.0.0.1:1", "127.0.0.1:2", "[::1]:3", "127.0.0.1:8711",
       [](const TServerSettings& p) {
         // Host and port are joined again after parsing, so the option "[::1]:3" reads as "::1:3":
         // the brackets only delimit the address and are not kept in Host.
         return p.Listen.Http.Host + ":" + std::to_string(p.Listen.Http.Port);
       },
       "", "", "::1:3"},
      {"Listen", "BehindTlsProxy", "1", "no", "sí", "0",
       whole([](const TServerSettings& p) { return p.Listen.BehindTlsProxy; }), "1", "0", "1"},
      {"Listen", "IdleTimeout", "5", "6", "7", "120",
       whole([](const TServerSettings& p) { return p.Listen.Http.IdleTimeout.count(); })},
      {"BusinessSystem", "Target", "http", "embedded", "HTTP", "0",
       whole([](const TServerSettings& p) { return static_cast<int>(p.BusinessSystem.Kind); }),
       "1", "0", "1"},
      {"BusinessSystem", "Database", "/ini/negocio.db", "/env/negocio.db", "/opt/negocio.db",
       "/opt/velora/Datos/negocio.db",
       [](const TServerSettings& p) { return p.BusinessSystem.Database.string(); }},
      {"BusinessSystem", "Url", "http://a", "http://b", "https://c", "",
       [](const TServerSettings& p) { return p.BusinessSystem.Url; }},
      {"BusinessSystem", "TimeoutMs", "100", "200", "300", "15000",
       whole([](const TServerSettings& p) { return p.BusinessSystem.Timeout.count(); })},
      {"BusinessSystem", "Retries", "1", "2", "3", "5",
       whole([](const TServerSettings& p) { return p.BusinessSystem.Retries; })},
      {"BusinessSystem", "SilentMs", "10", "20", "30", "60000",
       whole([](const TServerSettings& p) { return p.BusinessSystem.SilentDeadline.count(); })},
      {"Rpc", "CallTimeoutMs", nullptr, "20", "30", "30000",
       whole([](const TServerSettings& p) { return p.Rpc.CallTimeout.count(); })},
      {"Rpc", "CaFile", nullptr, "/env/ca.pem", "/opt/ca.pem", "",
       [](const TServerSettings& p) { return p.Rpc.CaFile; }},
      {"InProc", "Log", nullptr, "off", "stderr", "1",
       whole([](const TServerSettings& p) { return p.InProcessCallLog; }), "", "0", "1"},
  };
  for (const TCase& c : cases) {
    // The environment layer depends on this name being the one that Load looks up; if the two
    // differed, the variable would be ignored and the environment check below would fail.
    const std::string name = SettingEnvironmentName(c.Section, c.Key);
    SCOPED_TRACE(name);
    // Falls back to the written text when the row gives no separate reading, as with MaxRows,
    // where "11" is read as 11.
    const auto expected = [](const std::string& pStRead, const char* pStWritten) {
      return pStRead.empty() ? std::string(pStWritten) : pStRead;
    };
    // An INI file that says something of every section, so that only the key's own line counts.
    const std::string iniLine =
        c.Ini != nullptr ? std::string(c.Key) + "=" + c.Ini + "\n" : std::string();
    // For a Server row this file has the [Server] heading twice, and the key under the first must
    // still be read. SessionIdle is not a key of the table, so the extra line cannot change what a
    // row reads.
    const auto ini = folder.Write("layers.ini", "[" + std::string(c.Section) + "]\n" + iniLine +
                                                    "[Server]\nSessionIdle=61\n");
    // Used only by the rows whose section is not read from an INI file. If Load did read it, 12345
    // would replace the default of CallTimeoutMs or CaFile, and would be refused for Log, which
    // takes off or stderr.
    const auto ignoredIni =
        folder.Write("ignored.ini", "[" + std::string(c.Section) + "]\n" + c.Key + "=12345\n");
    const TEnvironment environment{{name, c.Env}};
    // The last field is the option's name as typed on the command line; it does not affect the
    // value and serves to name the source in a refusal.
    const std::vector<TSettingOption> options = {{c.Section, c.Key, c.Option, "--prueba"}};

    EXPECT_EQ(c.Read(TServerSettings::Load({})), c.Default);
    if (c.Ini != nullptr) {
      EXPECT_EQ(c.Read(TServerSettings::Load({ini, {}, {}})), expected(c.IniRead, c.Ini));
    } else {
      EXPECT_EQ(c.Read(TServerSettings::Load({ignoredIni, {}, {}})), c.Default);
    }
    EXPECT_EQ(c.Read(TServerSettings::Load({ini, environment, {}})), expected(c.EnvRead, c.Env));
    // All three layers are present and the option must win; the next check gives the option alone,
    // to show that it needs no lower layer.
    EXPECT_EQ(c.Read(TServerSettings::Load({ini, environment, options})),
              expected(c.OptionRead, c.Option));
    EXPECT_EQ(c.Read(TServerSettings::Load({{}, {}, options})), expected(c.OptionRead, c.Option));
  }
}

// Every key that takes a form of its own refuses another text at start, from any layer, with
// the key, where it came from and the form it takes.
TEST(ServerSettings, ABadValueOfAnyKeyNamesTheKeyItsSourceAndTheForm) {
  const testing::TTempFolder folder("velora-settings");
  struct TCase {
    const char* Section;
    const char* Key;
    const char* Bad;
    const char* Form;
  };
  // The rows cover both ends of a range as well as unreadable text: KeepAlive 40000 is above
  // 32767, MaxHashings 2000 above 1024, RunLease 0 below 1. A fraction ("1.5"), a unit ("10s") and
  // a leading space (" 5") are refused too, not rounded, converted or skipped.
  const TCase cases[] = {
      {"Database", "BusyTimeout", "10s", "un número entero de 0 a 2147483647"},
      {"Database", "ConnectTimeout", "-1", "un número entero de 0 a 2147483647"},
      {"Database", "KeepAlive", "40000", "un número entero de 0 a 32767"},
      {"Database", "StatementTimeout", "5m", "un número entero de 0 a 2147483647"},
      {"Database", "Synchronous", "quizá", "OFF, NORMAL, FULL o EXTRA"},
      {"Server", "StatementTimeout", "3s", "un número entero de 0 a 2147483647"},
      {"Server", "MaxRows", "10rows", "un número entero de 0 a 2147483647"},
      {"Server", "SessionIdle", "1h", "un número entero de 0 a 2147483647"},
      {"Server", "SessionLifetime", "x", "un número entero de 0 a 2147483647"},
      {"Server", "MaxFailedSignIns", "0", "un número entero de 1 a 2147483647"},
      {"Server", "MaxFailedSignInsPerUser", "0", "un número entero de 1 a 2147483647"},
      {"Server", "LockTime", "15m", "un número entero de 0 a 2147483647"},
      {"Server", "MaxHashings", "2000", "un número entero de 1 a 1024"},
      {"Server", "MaxDatabaseConnections", "0", "un número entero de 1 a 10000"},
      {"Server", "BusyWait", "1.5", "un número entero de 0 a 2147483647"},
      {"Server", "RunLease", "0", "un número entero de 1 a 2147483647"},
      {"Server", "RunSweep", "0", "un número entero de 1 a 2147483647"},
      {"Server", "MaxPacketBytes", "0", "un número entero de 1 a 2147483647"},
      {"Server", "TempFileLimit", "1GB", "un número entero de 0 a 2097151"},
      {"Server", "ClientStatements", "/nonexistent/sentencias.txt", "un archivo que se pueda leer"},
      {"Listen", "Address", "127.0.0.1", "HOST:PUERTO o [IPV6]:PUERTO"},
      {"Listen", "Grace", "30s", "un número entero de 0 a 2147483647"},
      {"Listen", "MaxConnections", "muchas", "un número entero de 1 a 1000000"},
      {"Listen", "MaxConnectionsPerAddress", "0", "un número entero de 1 a 1000000"},
      {"Listen", "MaxWaitingConnections", "0", "un número entero de 1 a 1000000"},
      {"Listen", "MaxRequestBytes", "8M", "un número entero de 1 a 4294967296"},
      {"Listen", "IdleTimeout", "2m", "un número entero de 0 a 31622400"},
      {"Listen", "RequestTimeout", "0", "un número entero de 1 a 31622400"},
      {"Listen", "MinBodyRate", "0", "un número entero de 1 a 4294967296"},
      {"Listen", "Threads", "todos", "un número entero de 0 a 1024"},
      {"Listen", "BehindTlsProxy", "tal vez", "1 o 0"},
      {"BusinessSystem", "Target", "sap", "embedded o http"},
      {"BusinessSystem", "TimeoutMs", "0", "un número entero de 1 a 31622400000"},
      {"BusinessSystem", "Retries", "five", "un número entero de 1 a 1000"},
      {"BusinessSystem", "SilentMs", "1m", "un número entero de 1 a 31622400000"},
      {"Rpc", "CallTimeoutMs", "0", "un número entero de 1 a 31622400000"},
      {"Rpc", "LongCallTimeoutMs", "2h", "un número entero de 1 a 31622400000"},
      {"Rpc", "ConnectTimeoutMs", " 5", "un número entero de 1 a 31622400000"},
      {"Rpc", "MaxReplyBytes", "256MiB", "un número entero de 1 a 1099511627776"},
      {"InProc", "Log", "quizá", "off o stderr"},
  };
  // An INI file that sets nothing, so the refusal in the environment check can come only from the
  // variable.
  const auto ini = folder.Write("empty.ini", "");
  for (const TCase& c : cases) {
    const std::string name = SettingEnvironmentName(c.Section, c.Key);
    SCOPED_TRACE(name);
    // The ending shared by all three sources. For BusyTimeout it is ": '10s' (se espera un número
    // entero de 0 a 2147483647)".
    const std::string tail = ": '" + std::string(c.Bad) + "' (se espera " + c.Form + ")";
    // The string_view makes these comparisons by content; comparing the const char pointers would
    // compare addresses. Rpc and InProc are left out because their keys are not read from an INI
    // file, so a bad value there would raise no error.
    const bool fromIni = std::string_view(c.Section) != "Rpc" && std::string_view(c.Section) != "InProc";
    if (fromIni) {
      const auto bad = folder.Write("bad.ini", "[" + std::string(c.Section) + "]\n" + c.Key +
                                                   "=" + c.Bad + "\n");
      // The whole message is compared, not a part of it: an INI refusal gives section, key and
      // file path, a variable gives only its own name, and an option gives its name followed by
      // section and key.
      EXPECT_EQ(ErrorOf([&] { TServerSettings::Load({bad, {}, {}}); }),
                "Valor inválido en [" + std::string(c.Section) + "] " + c.Key + " de " +
                    bad.string() + tail);
    }
    EXPECT_EQ(ErrorOf([&] { TServerSettings::Load({ini, TEnvironment{{name, c.Bad}}, {}}); }),
              "Valor inválido en la variable de entorno " + name + tail);
    EXPECT_EQ(ErrorOf([&] {
                TServerSettings::Load({{}, {}, {{c.Section, c.Key, c.Bad, "--prueba"}}});
              }),
              "Valor inválido en la opción --prueba ([" + std::string(c.Section) + "] " + c.Key +
                  ")" + tail);
  }
}

// Passwords come from the environment only: an INI file or an option that names one is not
// read, and the embedded store's default follows the environment's suite root.
TEST(ServerSettings, SecretsComeFromTheEnvironmentOnly) {
  const testing::TTempFolder folder("velora-settings");
  const auto ini = folder.Write(
      "secret.ini", "[Database]\nPassword=del-ini\n[BusinessSystem]\nPassword=del-ini\n");
  const std::vector<TSettingOption> options = {{"Database", "Password", "de-opcion", "--x"},
                                               {"BusinessSystem", "Password", "de-opcion", "--x"}};
  // The passwords in the INI file and the options do not make Load fail; they are passed over, and
  // the other settings load as usual.
  const TServerSettings none = TServerSettings::Load({ini, TEnvironment{{"VELORA_ROOT", "/srv/v"}}, options});
  EXPECT_EQ(none.Database.Password, "");
  EXPECT_EQ(none.BusinessSystem.Password, "");
  // The suite root replaces only the front of the default path: /opt/velora/Datos/negocio.db
  // becomes /srv/v/Datos/negocio.db.
  EXPECT_EQ(none.BusinessSystem.Database, std::filesystem::path("/srv/v/Datos/negocio.db"));
  // The same INI file and options again, now with both variables set: the environment's passwords
  // come through, though an option wins over the environment for ordinary keys.
  const TServerSettings given = TServerSettings::Load(
      {ini,
       TEnvironment{{"VELORA_DB_PASSWORD", "clave-base"}, {"VELORA_BS_PASSWORD", "clave-bs"}},
       options});
  EXPECT_EQ(given.Database.Password, "clave-base");
  EXPECT_EQ(given.BusinessSystem.Password, "clave-bs");
}

// A settings file that does not exist stops the start, named, rather than leaving every key
// at its default.
TEST(ServerSettings, AMissingSettingsFileIsRefused) {
  // Only a path that was given and does not exist is refused. An empty path, as other tests here
  // pass, means that there is no settings file and is accepted.
  EXPECT_EQ(ErrorOf([] { TServerSettings::Load({"/nonexistent/vnmpidun-server.ini", {}, {}}); }),
            "no existe el archivo de ajustes /nonexistent/vnmpidun-server.ini");
}

// The settings file the package installs reads as it says, the business system included.
TEST(ServerSettings, ThePackagedSettingsFileReadsWithEveryKeyValid) {
  const char* source = std::getenv("VELORA_SOURCE_DIR");
  // GTEST_SKIP returns from the test, so the null pointer never reaches the path built below.
  if (source == nullptr) GTEST_SKIP() << "VELORA_SOURCE_DIR no está definida";
  // Environment and options are empty, so what is checked comes from the packaged file or from the
  // defaults, not from the machine that runs the test.
  const TServerSettings settings = TServerSettings::Load(
      {std::filesystem::path(source) / "packaging" / "vnmpidun-server.ini", {}, {}});
  EXPECT_EQ(settings.Database.DriverName, "SQLITE");
  EXPECT_EQ(settings.Database.Database, "/var/lib/velora/velora.db");
  EXPECT_EQ(settings.Listen.Http.Port, 8711);
  EXPECT_EQ(settings.BusinessSystem.Kind, TBusinessSystemSettings::TKind::Embedded);
  EXPECT_EQ(settings.BusinessSystem.Database, std::filesystem::path("/var/lib/velora/negocio.db"));
  EXPECT_EQ(settings.BusinessSystem.SilentDeadline, std::chrono::milliseconds(60000));
  EXPECT_EQ(settings.BusinessSystem.Password, "");
}

TEST(ServerSettings, APlainListenerServesOnlyLoopbackUnlessATlsProxyIsDeclared) {
  struct TCase {
    const char* Host;
    bool Tls;
    bool BehindProxy;
    bool Allowed;
  };
  const TCase cases[] = {
      {"127.0.0.1", false, false, true}, {"::1", false, false, true},
      {"localhost", false, false, true}, {"127.3.4.5", false, false, true},
      {"0.0.0.0", false, false, false},  {"10.0.0.8", false, false, false},
      {"::", false, false, false},       {"0.0.0.0", true, false, true},
      {"0.0.0.0", false, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Host);
    TServerSettings settings;
    settings.Listen.Http.Host = c.Host;
    // Both files are set because a certificate without its key is refused, as the end of this test
    // shows.
    if (c.Tls) settings.Listen.Http.TlsCertFile = settings.Listen.Http.TlsKeyFile = "/x.pem";
    settings.Listen.BehindTlsProxy = c.BehindProxy;
    if (c.Allowed) {
      EXPECT_NO_THROW(settings.CheckListen());
    } else {
      // The refusal names the setting that would allow the address, so whoever runs the server can
      // tell what to declare.
      EXPECT_THAT(ErrorOf([&] { settings.CheckListen(); }), HasSubstr("BehindTlsProxy=1"));
    }
  }
  // Half a TLS pair is an error in itself, and the message names the half that is absent.
  TServerSettings halfTls;
  halfTls.Listen.Http.TlsCertFile = "/c.pem";
  EXPECT_THAT(ErrorOf([&] { halfTls.CheckListen(); }), HasSubstr("TlsKey"));
}

}  // namespace
}  // namespace velora
