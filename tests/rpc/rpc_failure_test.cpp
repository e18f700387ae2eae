// A server that dies, freezes or refuses connections: the caller gets EAppServerUnreachable
// naming the server and the method within its deadline (plus 5 s), and keeps no thread.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <velora/framework/rpc/remote_app_server.h>
#include <velora/rpc/rpc_endpoint.h>

#include "tests/support/child_process.h"
#include "tests/rpc/test_host.h"
#include "tests/support/thread_snapshot.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// An endpoint in a forked child process, so that the test can kill or stop it. The child
// serves until it is killed; the destructor kills it and reaps it.
class TChildServer {
 public:
  TChildServer() {
    int fds[2];
    if (::pipe(fds) != 0 || ::pipe(FWaits) != 0) throw std::runtime_error("pipe");
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork");
    if (FPid == 0) {
      ::close(fds[0]);
      ::close(FWaits[0]);
      ServeForever(fds[1], FWaits[1]);
    }
    ::close(fds[1]);
    ::close(FWaits[1]);
    pollfd ready{fds[0], POLLIN, 0};
    uint16_t port = 0;
    if (::poll(&ready, 1, 10000) == 1 && ::read(fds[0], &port, sizeof port) == sizeof port)
      FPort = port;
    ::close(fds[0]);
    if (FPort == 0) throw std::runtime_error("the child server did not start");
  }
  ~TChildServer() {
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    ::close(FWaits[0]);
  }
  TChildServer(const TChildServer&) = delete;
  TChildServer& operator=(const TChildServer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(FPort); }
  void Signal(int pInSignal) const { ::kill(FPid, pInSignal); }
  // SIGSTOP, and back only once the child is stopped.
  void Freeze() const { ASSERT_TRUE(testing::StopProcess(FPid)) << "the child did not stop"; }
  // Until a call of the child has begun to wait ("esperar"): the byte its host writes then.
  bool WaitForAWaitingCall() const {
    pollfd ready{FWaits[0], POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, 20000) == 1 && ::read(FWaits[0], &byte, 1) == 1;
  }

 private:
  [[noreturn]] static void ServeForever(int pInPortPipe, int pInWaitPipe) {
    testing::TTestHost host;
    host.SetOnWait([pInWaitPipe] {
      const char byte = 'w';
      if (::write(pInWaitPipe, &byte, 1) != 1) std::_Exit(1);
    });
    TRpcEndpoint endpoint(host, TRpcEndpointSettings{});
    const uint16_t port = endpoint.Port();
    if (::write(pInPortPipe, &port, sizeof port) != sizeof port) std::_Exit(1);
    for (;;) ::pause();
  }

  pid_t FPid = -1;
  uint16_t FPort = 0;
  int FWaits[2] = {-1, -1};  // the child writes a byte here as each waiting call begins
};

// A loopback port that nobody listens on.
uint16_t ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TRpcClientSettings ShortDeadlines() {
  TRpcClientSettings settings;
  settings.CallTimeout = 1000ms;
  settings.LongCallTimeout = 3000ms;
  settings.ConnectTimeout = 1000ms;
  return settings;
}

// Runs the call, expects EAppServerUnreachable naming the server and the method, and answers
// how long it took.
template <typename TCall>
TClock::duration ExpectUnreachable(TCall pCall, const std::string& pStServer,
                                   const std::string& pStMethod) {
  const auto start = TClock::now();
  try {
    pCall();
    ADD_FAILURE() << "no error";
  } catch (const EAppServerUnreachable& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(pStServer), std::string::npos) << message;
    EXPECT_NE(message.find(pStMethod), std::string::npos) << message;
    EXPECT_EQ(message.find(testing::kTestPassword), std::string::npos) << message;
  }
  return TClock::now() - start;
}

TEST(RpcFailure, ARefusingServerFailsAtOnce) {
  const testing::TThreadSnapshot threads;
  const std::string address = "127.0.0.1:" + std::to_string(ClosedPort());
  {
    auto server = MakeRemoteAppServer(address, ShortDeadlines());
    const auto took = ExpectUnreachable(
        [&] { server->SignIn(testing::kTestUser, testing::kTestPassword); }, address, "SignIn");
    EXPECT_LT(took, 1000ms + 5s);
  }
  EXPECT_THAT(threads.NewcomersOnceSettled(), ::testing::IsEmpty());
}

TEST(RpcFailure, AFrozenServerFailsAtTheDeadline) {
  const testing::TThreadSnapshot threads;
  TChildServer child;
  {
    auto server = MakeRemoteAppServer(child.Address(), ShortDeadlines());
    server->SignIn(testing::kTestUser, testing::kTestPassword);
    child.Freeze();
    std::vector<Variant> args;
    const auto took =
        ExpectUnreachable([&] { server->Invoke("echo", args); }, child.Address(), "echo");
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 1000ms + 5s);
    // A call its caller makes long waits for the long deadline, whatever the method's name.
    const auto tookLong = ExpectUnreachable(
        [&] { server->Invoke("echo", args, TCallLength::Long); }, child.Address(), "echo");
    EXPECT_GE(tookLong, 2900ms);
    EXPECT_LT(tookLong, 3000ms + 5s);
    // A new connection to the frozen server is taken by the system but never answered.
    auto fresh = MakeRemoteAppServer(child.Address(), ShortDeadlines());
    const auto tookFresh =
        ExpectUnreachable([&] { fresh->SignIn(testing::kTestUser, testing::kTestPassword); },
                          child.Address(), "SignIn");
    EXPECT_LT(tookFresh, 1000ms + 5s);
  }
  EXPECT_THAT(threads.NewcomersOnceSettled(), ::testing::IsEmpty());
}

TEST(RpcFailure, AServerKilledDuringACallFailsAtOnce) {
  const testing::TThreadSnapshot threads;
  TChildServer child;
  {
    TRpcClientSettings settings;  // the default deadlines: the failure must not wait for them
    auto server = MakeRemoteAppServer(child.Address(), settings);
    server->SignIn(testing::kTestUser, testing::kTestPassword);
    auto call = std::async(std::launch::async, [&] {
      std::vector<Variant> args{Variant(int32_t{60000})};
      return ExpectUnreachable([&] { server->Invoke("esperar", args); }, child.Address(),
                               "esperar");
    });
    ASSERT_TRUE(child.WaitForAWaitingCall());
    child.Signal(SIGKILL);
    EXPECT_LT(call.get(), 5s);
    // The kept-alive connection is gone; the next call fails as fast.
    std::vector<Variant> args;
    EXPECT_LT(ExpectUnreachable([&] { server->Invoke("echo", args); }, child.Address(), "echo"),
              5s);
  }
  EXPECT_THAT(threads.NewcomersOnceSettled(), ::testing::IsEmpty());
}

TEST(RpcFailure, ACallOverItsDeadlineOnALiveServerTimesOut) {
  testing::TTestHost host;
  TRpcEndpoint endpoint(host, TRpcEndpointSettings{});
  const std::string address = "127.0.0.1:" + std::to_string(endpoint.Port());
  auto settings = ShortDeadlines();
  settings.CallTimeout = 300ms;
  auto server = MakeRemoteAppServer(address, settings);
  server->SignIn(testing::kTestUser, testing::kTestPassword);
  std::vector<Variant> args{Variant(int32_t{1500})};
  const auto took =
      ExpectUnreachable([&] { server->Invoke("esperar", args); }, address, "esperar en 300 ms");
  EXPECT_LT(took, 300ms + 5s);
  // The long deadline covers the same wait for a call made long; the method's name does not
  // choose it: the integration's method made as an ordinary call has the ordinary deadline.
  EXPECT_EQ(server->Invoke("esperar", args, TCallLength::Long).AsString(), "listo");
  ExpectUnreachable([&] { server->Invoke("procesar", args); }, address, "procesar en 300 ms");
  host.Release();
}

}  // namespace
}  // namespace velora
