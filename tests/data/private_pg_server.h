#pragma once
// A PostgreSQL server of one test's own, started with scripts/pg-server.sh, for tests that stop
// or restart the server (the shared test server serves other tests at the same time). Started
// only where the shared server runs (VELORA_PG_CONNINFO set); stopped and removed by the
// destructor.
//   TPrivatePgServer server;
//   if (!server.Available()) GTEST_SKIP();
//   SDatabase db(server.Settings()); ... server.Restart("immediate");

#include <velora/data/database_settings.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/data/test_database.h"

namespace velora::testing {

class TPrivatePgServer {
 public:
  TPrivatePgServer() {
    if (TestPgConnInfo() == nullptr || std::getenv("VELORA_SOURCE_DIR") == nullptr) return;
    const std::string out = Shell(
        "pg_server_start >/dev/null && printf '%s\\n%s\\n%s\\n' \"$PG_SERVER_DIR\" "
        "\"$VELORA_PG_CONNINFO\" \"$PGPASSFILE\"");
    const std::size_t first = out.find('\n');
    const std::size_t second = out.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos) return;
    FDir = out.substr(0, first);
    FConnInfo = out.substr(first + 1, second - first - 1) +
                " passfile=" + out.substr(second + 1, out.find('\n', second + 1) - second - 1);
  }
  ~TPrivatePgServer() {
    if (!FDir.empty()) Shell("pg_server_adopt '" + FDir + "' && pg_server_stop");
  }
  TPrivatePgServer(const TPrivatePgServer&) = delete;
  TPrivatePgServer& operator=(const TPrivatePgServer&) = delete;

  bool Available() const noexcept { return !FDir.empty(); }
  TDatabaseSettings Settings() const {
    TDatabaseSettings settings;
    settings.DriverName = "PG";
    settings.ConnInfo = FConnInfo;
    return settings;
  }
  // Stops the server in the mode given ("fast", "immediate") and starts it again on its port;
  // false when that failed.
  bool Restart(const std::string& pStMode) {
    return Shell("pg_server_adopt '" + FDir + "' && pg_server_restart " + pStMode +
                 " && echo ok") == "ok\n";
  }

 private:
  // The output of a bash command run with the script's functions.
  static std::string Shell(const std::string& pStCommand) {
    const std::string script =
        std::string(std::getenv("VELORA_SOURCE_DIR")) + "/scripts/pg-server.sh";
    const std::string command = "bash -c 'source \"" + script + "\" && " + Escape(pStCommand) + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
      ::pclose(pipe);
    }
    return out;
  }
  // The text inside single quotes of the shell.
  static std::string Escape(const std::string& pStText) {
    std::string escaped;
    for (const char ch : pStText) {
      if (ch == '\'') {
        escaped += "'\\''";
      } else {
        escaped += ch;
      }
    }
    return escaped;
  }

  std::string FDir;
  std::string FConnInfo;
};

}  // namespace velora::testing
