#pragma once
// A child process (a server program under test) with its standard output and error in pipes,
// and this process's environment with the given entries in place; killed if still running when
// the object goes.
//   TChild child({VNMPIDUN_SERVER_BINARY, "--listen", "127.0.0.1:0"}, {"VELORA_X=1"});
//   std::string line = child.FirstLine(20s);    // "vnmpidun-server: escuchando en ..."
//   child.ErrorsUntil("marcadas como fallidas", 10s);   // standard error up to that text
//   child.Signal(SIGKILL); child.Wait(5s);

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <velora/data/database_settings.h>

extern char** environ;

namespace velora::testing {

using namespace std::chrono_literals;

// Stops a process with SIGSTOP and waits, at most pTimeout, until the system shows it stopped:
// the signal is delivered asynchronously, and a request sent at once could still be answered.
// False when the signal cannot be sent (no permission) or the process never shows stopped.
inline bool StopProcess(pid_t pPid, std::chrono::milliseconds pTimeout = 5s) {
  if (::kill(pPid, SIGSTOP) != 0) return false;
  const std::string stat = "/proc/" + std::to_string(pPid) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + pTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream file(stat);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // "pid (name) S ...": the state follows the last ')'.
    const std::size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() &&
        (text[close + 2] == 'T' || text[close + 2] == 't')) {
      return true;
    }
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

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
    // This process's environment, where pEnv's "NAME=value" entries replace those of the name.
    std::vector<std::string> env(pEnv.begin(), pEnv.end());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const std::string& given : pEnv) replaced = replaced || given.starts_with(name);
      if (!replaced) env.push_back(entry);
    }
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
  pid_t Pid() const noexcept { return FPid; }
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
  // Standard error from now on until it holds pStText, waiting for each chunk as it comes, at
  // most pTimeout in all; what came by then when the text never did.
  std::string ErrorsUntil(const std::string& pStText, std::chrono::milliseconds pTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + pTimeout;
    std::string text = Errors();
    while (text.find(pStText) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd ready{FErr, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      const std::string more = Errors();
      if (more.empty()) break;  // the child closed its standard error
      text += more;
    }
    return text;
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

// The command line of the server program pStBinary on a free loopback port, serving the
// database of pDatabase (PostgreSQL when pBoPg, else its SQLite file).
inline std::vector<std::string> ServerCommand(const char* pStBinary,
                                              const TDatabaseSettings& pDatabase, bool pBoPg) {
  std::vector<std::string> args = {pStBinary, "--listen", "127.0.0.1:0"};
  if (pBoPg) {
    args.insert(args.end(), {"--pg", pDatabase.ConnInfo});
  } else {
    args.insert(args.end(), {"--sqlite", pDatabase.Database});
  }
  return args;
}

// The address a started server says it listens at ("127.0.0.1:PORT"); "" with a test failure
// that shows the server's errors when it says something else within 20 s.
inline std::string ListenAddress(TChild& pChild) {
  constexpr std::string_view kListening = "vnmpidun-server: escuchando en ";
  const std::string line = pChild.FirstLine(20s);
  if (line.rfind(kListening, 0) != 0) {
    ADD_FAILURE() << "the server did not start: " << line << "\n" << pChild.Errors();
    return {};
  }
  return line.substr(kListening.size());
}

}  // namespace velora::testing
