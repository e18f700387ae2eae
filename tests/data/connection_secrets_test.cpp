// Passwords never reach a message, in whatever form the connection settings carry them. Each
// case hides a canary ("Kanario...") in one form libpq accepts, then collects every message the
// layer makes of the settings and looks for the canary in each: the real PostgreSQL driver
// against a closed port (or refusing the text), a driver that echoes every setting (the worst
// case for a message), and Describe().

#include <gtest/gtest.h>
#include <velora/data/database_settings.h>
#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/platform/text.h>

#include <memory>
#include <string>
#include <vector>

namespace velora {
namespace {

struct TSecretCase {
  const char* What;
  const char* Password;
  const char* ConnInfo;
  std::vector<std::string> Spellings;  // forms of the canary without "anario" in them
};

const TSecretCase kSecretCases[] = {
    {"keyword", "", "host=127.0.0.1 port=1 user=u password=KanarioK1", {}},
    {"keyword, quoted", "", "host=127.0.0.1 port=1 password = 'Kanario K2\\'s' user=u", {"K2\\'s"}},
    {"keyword, repeated",
     "",
     "password=KanarioK3 host=127.0.0.1 port=1 password=KanarioK4 user=u",
     {}},
    {"keyword, unterminated quote", "", "host=127.0.0.1 port=1 password='KanarioK5 user=u", {}},
    {"keyword, no '='", "", "host=127.0.0.1 port=1 KanarioK6", {}},
    {"URI user-info", "", "postgresql://u:KanarioU1@127.0.0.1:1/db", {}},
    {"URI user-info, percent-encoded",
     "",
     "postgresql://u:K%61nario%2DU2@127.0.0.1:1/db",
     {"K%61nario%2DU2", "nario-U2"}},
    {"URI user-info, unencoded '@'",
     "",
     "postgresql://u:Kanario@U3@127.0.0.1:1/db",
     {"U3@127", "U3@"}},
    {"URI query", "", "postgresql://u@127.0.0.1:1/db?password=KanarioQ1", {}},
    {"URI query, percent-encoded key and value",
     "",
     "postgresql://u@127.0.0.1:1/db?pass%77ord=K%61narioQ2",
     {"K%61narioQ2"}},
    {"URI query, repeated",
     "",
     "postgresql://u@127.0.0.1:1/db?password=KanarioQ3&password=KanarioQ4",
     {}},
    {"URI query, bad percent sequence",
     "",
     "postgresql://u@127.0.0.1:1/db?password=KanarioQ5%zz",
     {"Q5%zz"}},
    {"URI query, no '='", "", "postgresql://u:KanarioU4@127.0.0.1:1/db?sslmode", {}},
    {"URI user-info and query", "", "postgres://u:KanarioU5@127.0.0.1:1/db?password=KanarioQ6", {}},
    {"password setting", "KanarioP1", "host=127.0.0.1 port=1 user=u", {}},
};

// Every message the layer makes from the settings when connecting with pStDriver.
std::string ConnectMessage(const TSecretCase& pCase, const char* pStDriver) {
  TDatabaseSettings settings;
  settings.DriverName = pStDriver;
  settings.Password = pCase.Password;
  settings.ConnInfo = pCase.ConnInfo;
  SDatabase db(settings);
  try {
    db.Open();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "<connected>";
}

void ExpectNoCanary(const TSecretCase& pCase, const std::string& pStMessage) {
  EXPECT_FALSE(ContainsText(pStMessage, "anario")) << pCase.What << ": " << pStMessage;
  for (const std::string& spelling : pCase.Spellings) {
    EXPECT_EQ(pStMessage.find(spelling), std::string::npos)
        << pCase.What << ": " << spelling << " in " << pStMessage;
  }
}

TEST(ConnectionSecrets, NoMessageShowsAnyFormOfThePassword) {
  const TScopedDriverRegistration echo(
      "ORA", [](const TDatabaseSettings& pSettings) -> std::unique_ptr<TDriverConnection> {
        throw ESqlError("login denied for " + pSettings.UserName + "/" + pSettings.Password +
                        " conninfo " + pSettings.ConnInfo);
      });
  for (const TSecretCase& c : kSecretCases) {
    const std::string pg = ConnectMessage(c, "PG");
    EXPECT_TRUE(pg.starts_with("Error al conectar (driver=PG): ")) << c.What << ": " << pg;
    ExpectNoCanary(c, pg);
    const std::string echoed = ConnectMessage(c, "ORA");
    EXPECT_TRUE(echoed.starts_with("Error al conectar (driver=ORA): login denied for "))
        << c.What << ": " << echoed;
    ExpectNoCanary(c, echoed);
    TDatabaseSettings settings;
    settings.DriverName = "PG";
    settings.Password = c.Password;
    settings.ConnInfo = c.ConnInfo;
    ExpectNoCanary(c, settings.Describe());
  }
}

// The texts libpq cannot read, and a URI it would split inside the password, are refused before
// libpq sees them, with a message that shows nothing after the scheme.
TEST(ConnectionSecrets, UnreadableConnectionStringsAreRefusedUnquoted) {
  const struct {
    const char* ConnInfo;
    const char* Message;
  } cases[] = {
      {"postgresql://u@127.0.0.1:1/db?password=KanarioQ5%zz",
       "cadena de conexión no válida (postgresql://...): libpq no la puede leer"},
      {"postgres://u:KanarioU4@127.0.0.1:1/db?sslmode",
       "cadena de conexión no válida (postgres://...): libpq no la puede leer"},
      {"host=127.0.0.1 password='KanarioK5",
       "cadena de conexión no válida: libpq no la puede leer"},
      {"postgresql://u:Kanario@U3@127.0.0.1:1/db",
       "cadena de conexión no válida (postgresql://...): el usuario o la contraseña lleva '@' sin "
       "codificar (escríbalo %40)"},
  };
  for (const auto& c : cases) {
    TDatabaseSettings settings;
    settings.DriverName = "PG";
    settings.ConnInfo = c.ConnInfo;
    SDatabase db(settings);
    try {
      db.Open();
      ADD_FAILURE() << c.ConnInfo << ": connected";
    } catch (const ESqlError& e) {
      EXPECT_EQ(e.Message(), std::string("Error al conectar (driver=PG): ") + c.Message);
    }
  }
}

}  // namespace
}  // namespace velora
