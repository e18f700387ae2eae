// The vnmpidun-server program itself: it says where it listens, serves, logs without secrets,
// and on SIGTERM lets the running call end before it exits cleanly.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <velora/framework/rpc/remote_app_server.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/server/server_fixture.h"

extern char** environ;

namespace velora {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDbCanary = "Canario-Conexion-55d";

// A child process with its standard output and error in pipes; killed if still running.
class TChild {
 public:
  TChild(const std::vector<std::string>& pArgs, const std::vector<std::string>& pEnv) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> argv;
    for (const std::string& arg : pArgs) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), pEnv.begin(), pEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    FOut = out[0];
    FErr = err[0];
  }
  ~TChild() {
    if (FPid > 0 && !FBoWaited) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    close(FOut);
    close(FErr);
  }

  // The first line of standard output, waiting at most pTimeout.
  std::string FirstLine(std::chrono::milliseconds pTimeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + pTimeout;
    fcntl(FOut, F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
      char ch;
      const ssize_t n = read(FOut, &ch, 1);
      if (n == 1) {
        if (ch == '\n') return line;
        line += ch;
      } else if (n == 0) {
        break;
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    return line;
  }
  void Signal(int pInSignal) { kill(FPid, pInSignal); }
  // The exit code, or -1 when it did not exit within pTimeout.
  int Wait(std::chrono::milliseconds pTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + pTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FBoWaited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  std::string Errors() {
    std::string text;
    char buffer[4096];
    fcntl(FErr, F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(FErr, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  pid_t FPid = -1;
  int FOut = -1;
  int FErr = -1;
  bool FBoWaited = false;
};

class VnmpidunServer : public testing::TServerTest {};

TEST_P(VnmpidunServer, ServesLogsWithoutSecretsAndStopsAfterTheRunningCall) {
  const TDatabaseSettings& db = FSettings.Database;
  std::vector<std::string> args = {VNMPIDUN_SERVER_BINARY, "--listen", "127.0.0.1:0", "--grace",
                                   "20"};
  if (IsPg()) {
    args.insert(args.end(), {"--pg", db.ConnInfo});
  } else {
    args.insert(args.end(), {"--sqlite", db.Database});
  }
  // The canary goes in as the database password only where the driver does not need one.
  std::vector<std::string> env = {"VELORA_SERVER_STATEMENT_TIMEOUT=2500"};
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

  // A call that runs until the statement timeout; SIGTERM arrives while it runs.
  const char* slow = IsPg() ? "SELECT pg_sleep(2)"
                            : "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                              "SELECT COUNT(*) FROM r";
  auto running = std::async(std::launch::async, [&] {
    try {
      return client->GetPacket("DtsPTemporal", slow, {}).empty() ? std::string("vacío")
                                                                 : std::string("filas");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  });
  std::this_thread::sleep_for(500ms);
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

VELORA_INSTANTIATE_BACKENDS(VnmpidunServer);

}  // namespace
}  // namespace velora
