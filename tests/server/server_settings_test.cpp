// The server's settings: layered key by key (defaults, INI file, environment), a value that
// cannot be read refused by name, and the listener's TLS rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/platform/exceptions.h>
#include <velora/server/server_settings.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using ::testing::HasSubstr;
using testing::TScopedEnv;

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
  const auto iniStatements = folder.Write("ini.txt", "SELECT 1 FROM VN_EMPLE\n");
  const auto ini =
      folder.Write("server.ini",
                   "[Database]\nDriver=SQLITE\nDatabase=/srv/suite.db\n"
                   "[Server]\nMaxRows=500\nSessionIdle=60\nMaxPacketBytes=2048\n"
                   "TempFileLimit=16\nCancelWhenClientGone=0\nClientStatements=" +
                       iniStatements.string() +
                       "\n[Listen]\nAddress=127.0.0.1:9100\nTlsCertificate=/etc/c.pem\n"
                       "TlsKey=/etc/k.pem\nMaxWaitingConnections=77\n");
  const TScopedEnv rows("VELORA_SERVER_MAX_ROWS", "7");
  const TScopedEnv role("VELORA_SERVER_READ_ONLY_ROLE", "velora_lectura");
  const TScopedEnv driver("VELORA_DB_DRIVER", nullptr);
  const TScopedEnv key("VELORA_LISTEN_TLS_KEY", "/run/k.pem");
  const TScopedEnv temp("VELORA_SERVER_TEMP_FILE_LIMIT", "0");
  const TScopedEnv cancel("VELORA_SERVER_CANCEL_WHEN_CLIENT_GONE", "1");
  const TScopedEnv statements(
      "VELORA_SERVER_CLIENT_STATEMENTS",
      folder.Write("env.txt", "# listed\n\n  SELECT 2 FROM VN_EMPLE  \nSELECT 3 FROM VN_EMPLE\n")
          .c_str());
  const TServerSettings settings = TServerSettings::FromIni(ini);
  EXPECT_EQ(settings.MaxRows, 7);
  EXPECT_EQ(settings.ReadOnlyRole, "velora_lectura");
  EXPECT_EQ(settings.SessionIdleSeconds, 60);
  EXPECT_EQ(settings.StatementTimeoutMs, 30000);  // nobody set it: the default
  EXPECT_EQ(settings.MaxPacketBytes, 2048);
  EXPECT_EQ(settings.TempFileLimitMb, 0);
  EXPECT_TRUE(settings.CancelWhenClientGone);
  EXPECT_FALSE(TServerSettings{}.CancelWhenClientGone) << "by default a run outlives its client";
  EXPECT_THAT(settings.ClientStatements,
              ::testing::ElementsAre("SELECT 2 FROM VN_EMPLE", "SELECT 3 FROM VN_EMPLE"));
  EXPECT_EQ(settings.Database.DriverName, "SQLITE");
  EXPECT_EQ(settings.Database.Database, "/srv/suite.db");
  EXPECT_EQ(settings.Listen.Http.Port, 9100);
  EXPECT_EQ(settings.Listen.Http.TlsCertFile, "/etc/c.pem");
  EXPECT_EQ(settings.Listen.Http.TlsKeyFile, "/run/k.pem");
  EXPECT_EQ(settings.Listen.Http.MaxWaitingConnections, 77u);
}

TEST(ServerSettings, AValueThatCannotBeReadIsRefusedByName) {
  const testing::TTempFolder folder("velora-settings");
  struct TCase {
    const char* Ini;
    const char* EnvName;
    const char* EnvValue;
    const char* Named;
  };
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
    const auto ini = folder.Write("server.ini", c.Ini);
    std::optional<TScopedEnv> env;
    if (c.EnvName != nullptr) env.emplace(c.EnvName, c.EnvValue);
    const std::string error = ErrorOf([&] { TServerSettings::FromIni(ini); });
    EXPECT_THAT(error, HasSubstr("Valor inválido en "));
    EXPECT_THAT(error, HasSubstr(c.Named));
    if (c.EnvName != nullptr) {
      EXPECT_THAT(ErrorOf([] { TServerSettings::FromEnvironment(); }), HasSubstr(c.Named));
    }
  }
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
    if (c.Tls) settings.Listen.Http.TlsCertFile = settings.Listen.Http.TlsKeyFile = "/x.pem";
    settings.Listen.BehindTlsProxy = c.BehindProxy;
    if (c.Allowed) {
      EXPECT_NO_THROW(settings.CheckListen());
    } else {
      EXPECT_THAT(ErrorOf([&] { settings.CheckListen(); }), HasSubstr("BehindTlsProxy=1"));
    }
  }
  TServerSettings halfTls;
  halfTls.Listen.Http.TlsCertFile = "/c.pem";
  EXPECT_THAT(ErrorOf([&] { halfTls.CheckListen(); }), HasSubstr("TlsKey"));
}

}  // namespace
}  // namespace velora
