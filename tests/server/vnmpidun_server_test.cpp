// The vnmpidun-server program itself: it says where it listens, serves, logs without secrets,
// and on SIGTERM lets the running call end before it exits cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <velora/framework/rpc/remote_app_server.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/server/server_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDbCanary = "Canario-Conexion-55d";

using testing::TChild;

// The CPU time a process has used, in clock ticks.
long CpuTicks(pid_t pPid) {
  std::ifstream stat("/proc/" + std::to_string(pPid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // After the command's ")" : state, then fields 4 .. 13, then utime and stime.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stol(field);
  return ticks;
}

class VnmpidunServer : public testing::TServerTest {
 protected:
  // Until the slow statement runs in the server: PostgreSQL shows it among the active
  // statements, SQLite's recursion burns the server's CPU.
  void WaitUntilRunning(pid_t pPid, long pInTicksBefore) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      const bool running =
          IsPg() ? Scalar(
                       "SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active'"
                       " AND pid <> pg_backend_pid() AND query LIKE '%pg_sleep(2)%'") != "0"
                 : CpuTicks(pPid) - pInTicksBefore >= 10;
      if (running) return;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the slow call never ran";
  }
};

TEST_P(VnmpidunServer, ServesLogsWithoutSecretsAndStopsAfterTheRunningCall) {
  const TDatabaseSettings& db = FSettings.Database;
  std::vector<std::string> args = testing::ServerCommand(VNMPIDUN_SERVER_BINARY, db, IsPg());
  args.insert(args.end(), {"--grace", "20"});
  // A call that runs until the statement timeout: a statement the site lists for its clients.
  const char* slow = IsPg() ? "SELECT pg_sleep(2)"
                            : "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                              "SELECT COUNT(*) FROM r";
  testing::TTempFolder folder("velora-sentencias");
  const auto statements = folder.Write("sentencias.txt", std::string("# lenta\n") + slow + "\n");
  // The canary goes in as the database password only where the driver does not need one.
  std::vector<std::string> env = {"VELORA_SERVER_STATEMENT_TIMEOUT=2500",
                                  "VELORA_SERVER_CLIENT_STATEMENTS=" + statements.string()};
  if (!IsPg()) env.push_back(std::string("VELORA_DB_PASSWORD=") + kDbCanary);
  if (IsPg()) env.push_back("VELORA_SERVER_READ_ONLY_ROLE=" + FSettings.ReadOnlyRole);
  TChild child(args, env);
  const std::string line = child.FirstLine(20s);
  ASSERT_THAT(line, ::testing::StartsWith("vnmpidun-server: escuchando en 127.0.0.1:"))
      << child.Errors();
  const std::string address = line.substr(line.rfind(' ') + 1);

  auto bad = MakeRemoteAppServer(address, TRpcClientSettings{});
  EXPECT_THROW(bad->SignIn("ADMIN", std::string(testing::kAdminPassword) + "-mal"),
               EAppServerError);
  auto client = MakeRemoteAppServer(address, TRpcClientSettings{});
  client->SignIn("ADMIN", testing::kAdminPassword);
  std::vector<Variant> none;
  EXPECT_EQ(client->Invoke("buscarfechaservidor", none).Type(), TVarType::Date);

  // SIGTERM arrives while the slow call runs.
  const long ticks = CpuTicks(child.Pid());
  auto running = std::async(std::launch::async, [&] {
    try {
      return client->GetPacket("DtsPTemporal", slow, {}).empty() ? std::string("vacío")
                                                                 : std::string("filas");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  });
  WaitUntilRunning(child.Pid(), ticks);
  child.Signal(SIGTERM);
  const std::string outcome = running.get();
  // The call ended on its own terms (rows, or the statement timeout), not cut by the stop.
  EXPECT_THAT(outcome, ::testing::AnyOf("filas", ::testing::HasSubstr("tiempo")));
  EXPECT_EQ(child.Wait(15s), 0);
  const std::string errors = child.Errors();
  EXPECT_THAT(errors, ::testing::HasSubstr("vnmpidun-server: detenido"));
  EXPECT_THAT(errors, ::testing::HasSubstr("buscarfechaservidor user=ADMIN"));
  EXPECT_EQ(errors.find(kDbCanary), std::string::npos);
  EXPECT_EQ(errors.find(testing::kAdminPassword), std::string::npos);
  EXPECT_EQ(errors.find("$argon2"), std::string::npos);
}

// TLS from the program's options and from its INI file, with a certificate made here: the
// client trusts it through its CA file, and a plain-HTTP client gets nothing.
TEST_P(VnmpidunServer, ServesTlsFromItsOptionsOrItsIniFile) {
  const testing::TTempFolder folder("velora-tls");
  const std::string cert = (folder.Path() / "cert.pem").string();
  const std::string key = (folder.Path() / "key.pem").string();
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate";
  const auto ini =
      folder.Write("server.ini", "[Listen]\nTlsCertificate=" + cert + "\nTlsKey=" + key + "\n");
  const std::vector<std::vector<std::string>> ways = {
      {"--tls-cert", cert, "--tls-key", key}, {"--config", ini.string()}};
  std::vector<std::string> env;
  if (IsPg()) env.push_back("VELORA_SERVER_READ_ONLY_ROLE=" + FSettings.ReadOnlyRole);
  for (const std::vector<std::string>& way : ways) {
    SCOPED_TRACE(way.front());
    std::vector<std::string> args =
        testing::ServerCommand(VNMPIDUN_SERVER_BINARY, FSettings.Database, IsPg());
    args.insert(args.end(), way.begin(), way.end());
    TChild child(args, env);
    const std::string address = testing::ListenAddress(child);
    ASSERT_FALSE(address.empty());
    TRpcClientSettings trusted;
    trusted.CaFile = cert;
    auto client = MakeRemoteAppServer("https://" + address, trusted);
    client->SignIn("ADMIN", testing::kAdminPassword);
    std::vector<Variant> none;
    EXPECT_EQ(client->Invoke("buscarfechaservidor", none).Type(), TVarType::Date);
    auto plain = MakeRemoteAppServer("http://" + address, TRpcClientSettings{});
    EXPECT_ANY_THROW(plain->SignIn("ADMIN", testing::kAdminPassword));
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(15s), 0) << child.Errors();
  }
}

// Settings it cannot use stop the server at start, saying which: a plain listener on an address
// other than loopback, and a value that is no number.
TEST(VnmpidunServerStart, RefusesWhatItCannotServeSafelyAndNamesIt) {
  const testing::TTempFolder folder("velora-start");
  const std::string db = (folder.Path() / "suite.db").string();
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::string> Env;
    const char* Said;
  };
  const TCase cases[] = {
      {{"--listen", "0.0.0.0:0"}, {}, "BehindTlsProxy=1"},
      {{"--listen", "[::]:0"}, {}, "BehindTlsProxy=1"},
      {{"--tls-cert", db}, {}, "TlsKey"},
      {{}, {"VELORA_SERVER_MAX_ROWS=10rows"}, "VELORA_SERVER_MAX_ROWS: '10rows'"},
      {{}, {"VELORA_LISTEN_REQUEST_TIMEOUT=0"}, "VELORA_LISTEN_REQUEST_TIMEOUT"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Said);
    std::vector<std::string> args = {VNMPIDUN_SERVER_BINARY, "--sqlite", db};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    TChild child(args, c.Env);
    EXPECT_EQ(child.Wait(15s), 1);
    EXPECT_THAT(child.Errors(), ::testing::HasSubstr(c.Said));
  }
}

VELORA_INSTANTIATE_BACKENDS(VnmpidunServer);

}  // namespace
}  // namespace velora
