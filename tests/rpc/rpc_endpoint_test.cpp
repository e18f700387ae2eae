/*
 * Runs a TRpcEndpoint on a loopback port and talks to it over real connections, with the in-memory
 * TTestHost behind it. Tests mainly go through the client that MakeRemoteAppServer builds, which
 * signs in and then calls Invoke or GetPacket; where the bare HTTP reply matters, Post sends a
 * body straight to /rpc. The host keeps the sessions, sign-outs and last client address, so a test
 * can check what reached it as well as what came back. Calls to "esperar" stay open until their
 * time ends or the host is released, which gives the concurrency and stop tests a running call to
 * work against.
 */
#include <velora/rpc/rpc_endpoint.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <velora/framework/rpc/http_client.h>
#include <velora/framework/rpc/remote_app_server.h>

#include "tests/rpc/raw_connection.h"
#include "tests/rpc/test_host.h"

namespace velora {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The host is declared before the endpoint built on it, so the endpoint is destroyed first and
// never outlives the host it calls.
class RpcEndpoint : public ::testing::Test {
 protected:
  explicit RpcEndpoint(std::size_t pInMaxRequestBytes = 8 * 1024 * 1024) {
    TRpcEndpointSettings settings;
    settings.Http.MaxRequestBytes = pInMaxRequestBytes;
    settings.StopGrace = 5s;
    FEndpoint = std::make_unique<TRpcEndpoint>(FHost, settings);
    FAddress = "127.0.0.1:" + std::to_string(FEndpoint->Port());
  }

  // Each call gives a separate client with its own session: the host issues a new token per
  // sign-in, even for the same user.
  std::unique_ptr<IAppServer> SignedIn() {
    auto server = MakeRemoteAppServer(FAddress, FClientSettings);
    server->SignIn(testing::kTestUser, testing::kTestPassword);
    return server;
  }

  // Goes round the client and its sign-in, so a method that needs a session answers
  // kErrNotSignedIn here.
  THttpReply Post(std::string_view pStBody) {
    THttpClient client("http://" + FAddress + "/rpc", {});
    return client.Post(pStBody, "", 10s);
  }

  testing::TTestHost FHost;
  std::unique_ptr<TRpcEndpoint> FEndpoint;
  std::string FAddress;
  TRpcClientSettings FClientSettings;
};

TEST_F(RpcEndpoint, ListensOnTheFreePortItChose) {
  EXPECT_NE(FEndpoint->Port(), 0);
  auto server = SignedIn();
  std::vector<Variant> args;
  EXPECT_EQ(server->Invoke("BuscarFechaServidor", args).Type(), TVarType::Date);
  EXPECT_EQ(FHost.LastClientAddress(), "127.0.0.1");
}

TEST_F(RpcEndpoint, WritesByReferenceArgumentsBack) {
  auto server = SignedIn();
  // Two of the three arguments are numeric, so the host answers 2. It stores each doubled value as
  // 64-bit, which is why the int16 3 comes back as Int64 6, while "x" returns untouched.
  std::vector<Variant> args{Variant(int16_t{3}), Variant("x"), Variant(int32_t{10})};
  const Variant result = server->Invoke("doblar", args);
  EXPECT_EQ(result.Type(), TVarType::Integer);
  EXPECT_EQ(result.AsInteger(), 2);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0].Type(), TVarType::Int64);
  EXPECT_EQ(args[0].AsInt64(), 6);
  EXPECT_EQ(args[1].AsString(), "x");
  EXPECT_EQ(args[2].AsInt64(), 20);
}

TEST_F(RpcEndpoint, CarriesEveryKindBothWays) {
  auto server = SignedIn();
  // Values are picked to show a lossy path: 60000 and 4000000000 do not fit the signed types of
  // their width, and -9007199254740993 is -(2^53 + 1), which a double would round to
  // -9007199254740992.
  const Variant packet = Variant::ArrayOf(
      {Variant(), Variant::Null(), Variant(int8_t{-1}), Variant(uint8_t{200}), Variant(int16_t{-2}),
       Variant(uint16_t{60000}), Variant(int32_t{-3}), Variant(uint32_t{4000000000u}),
       Variant(int64_t{-9007199254740993}), Variant(1.1f), Variant(2.2), Variant(TCurrency{12345}),
       Variant(true), Variant(TDateTime(45292.5)), Variant("ñandú"),
       Variant::ArrayOf({Variant::ArrayOf({Variant(int32_t{7})})})});
  std::vector<Variant> args{packet};
  const Variant echoed = server->Invoke("echo", args);
  ASSERT_EQ(echoed.ArrayLength(), packet.ArrayLength());
  for (std::size_t i = 0; i < packet.ArrayLength(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(echoed[i].Type(), packet[i].Type());
    // Empty, null and array items are compared by type only; the content of the nested array at
    // index 15 is checked after the loop.
    if (!packet[i].IsArray() && !packet[i].IsEmptyOrNull()) {
      EXPECT_TRUE(echoed[i] == packet[i]);
    }
  }
  EXPECT_EQ(echoed[15][0][0].AsInteger(), 7);
  EXPECT_EQ(echoed[8].AsInt64(), -9007199254740993);
}

TEST_F(RpcEndpoint, ProviderRequestsAnswerThePacket) {
  auto server = SignedIn();
  // The host builds the packet from what it received, so the one string shows that provider, SQL
  // and each parameter's name, type, value and order survived the trip, the null included.
  const std::string packet = server->GetPacket("DtsPGnRgpro", "SELECT 1",
                                               {{"PSM_COD_EMPR", ftSmallint, Variant(int16_t{1})},
                                                {"PIN_RMT_IPRO", ftInteger, Variant(int32_t{77})},
                                                {"PST_COD_PROG", ftString, Variant::Null()}});
  EXPECT_EQ(packet,
            "<DATAPACKET provider=\"DtsPGnRgpro\" sql=\"SELECT 1\">PSM_COD_EMPR:Smallint=1;"
            "PIN_RMT_IPRO:Integer=77;PST_COD_PROG:String=null;</DATAPACKET>");
}

TEST_F(RpcEndpoint, ServerErrorsKeepTheirCodeAndMessage) {
  auto unsigned_ = MakeRemoteAppServer(FAddress, FClientSettings);
  std::vector<Variant> args;
  struct TCase {
    IAppServer* Server;
    const char* Method;
    int Code;
    const char* Message;
  };
  auto server = SignedIn();
  // "fallar" raises an EAppServerError, whose code and text must pass unchanged. "romper" raises a
  // plain std::runtime_error, whose text must be replaced by the generic message. The unsigned
  // client fails at the session check, before the method name is looked at.
  const TCase cases[] = {
      {unsigned_.get(), "echo", kErrNotSignedIn, "Sesión no iniciada"},
      {server.get(), "fallar", kErrServer, "falló a propósito"},
      {server.get(), "romper", kErrInternal, "Error interno del servidor"},
      {server.get(), "noexiste", kErrMethodNotFound, "Método desconocido: noexiste"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Method);
    try {
      c.Server->Invoke(c.Method, args);
      ADD_FAILURE() << "no error";
    } catch (const EAppServerError& e) {
      EXPECT_EQ(e.Code(), c.Code);
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  // GetPacket checks the session separately from Invoke, so it needs its own case.
  try {
    unsigned_->GetPacket("DtsPContr", "SELECT 1", {});
    ADD_FAILURE() << "no error";
  } catch (const EAppServerError& e) {
    EXPECT_EQ(e.Code(), kErrNotSignedIn);
  }
}

TEST_F(RpcEndpoint, ARefusedSignInNamesNoPassword) {
  auto server = MakeRemoteAppServer(FAddress, FClientSettings);
  try {
    server->SignIn(testing::kTestUser, "canary-wrong-Pa55");
    FAIL() << "no error";
  } catch (const EAppServerError& e) {
    EXPECT_EQ(e.Code(), kErrSignInRefused);
    // Comparing the whole message means that any added text, the password included, fails the
    // test.
    EXPECT_EQ(e.Message(), "Usuario o contraseña incorrectos");
  }
}

TEST_F(RpcEndpoint, SignsOutWhenTheCallerLetsGo) {
  // Destroys the only owner of the client. The count is read right after, so the sign-out must
  // have reached the host before the destructor returns.
  SignedIn().reset();
  EXPECT_EQ(FHost.SignOuts(), 1);
}

TEST_F(RpcEndpoint, ALongCallDoesNotHoldUpOtherCalls) {
  auto longCaller = SignedIn();
  // The future of std::async waits for its task when destroyed. Being declared after longCaller,
  // it goes first, so the client outlives the call that uses it.
  auto long_ = std::async(std::launch::async, [&] {
    std::vector<Variant> args{Variant(int32_t{60000})};
    return longCaller->Invoke("esperar", args).AsString();
  });
  // Other callers, the same user included, are answered meanwhile.
  auto other = SignedIn();
  for (int i = 0; i < 20; ++i) {
    std::vector<Variant> args{Variant(int32_t{i})};
    EXPECT_EQ(other->Invoke("echo", args).AsInteger(), i);
  }
  // Still waiting after the twenty answers, so none of them depended on this call ending. Release
  // then cuts the 60 s wait short.
  EXPECT_EQ(long_.wait_for(0s), std::future_status::timeout);
  FHost.Release();
  EXPECT_EQ(long_.get(), "listo");
}

TEST_F(RpcEndpoint, ManyCallersAtOnceGetTheirOwnAnswers) {
  std::vector<std::future<int>> callers;
  for (int caller = 0; caller < 8; ++caller) {
    callers.push_back(std::async(std::launch::async, [this, caller] {
      auto server = SignedIn();
      int right = 0;
      for (int i = 0; i < 50; ++i) {
        // Number ranges of the callers do not overlap: caller 3 sends 3000 to 3049 and expects
        // 6000 to 6098, so an answer delivered to the wrong caller is noticed.
        std::vector<Variant> args{Variant(int32_t{caller * 1000 + i}), Variant("x")};
        // The && also fixes the order: Invoke has written the arguments back before args[0] is
        // read.
        right += server->Invoke("doblar", args).AsInteger() == 1 &&
                 args[0].AsInt64() == 2 * (caller * 1000 + i);
      }
      return right;
    }));
  }
  for (auto& caller : callers) EXPECT_EQ(caller.get(), 50);
}

TEST_F(RpcEndpoint, StopLetsRunningCallsEndAndRefusesNewOnes) {
  auto longCaller = SignedIn();
  auto other = SignedIn();
  auto long_ = std::async(std::launch::async, [&] {
    std::vector<Variant> args{Variant(int32_t{800})};
    return longCaller->Invoke("esperar", args).AsString();
  });
  // The host counts a call as it enters Invoke, so from here on Stop finds one running. Sign-ins
  // are not counted.
  ASSERT_TRUE(FHost.WaitForCalls(1));
  auto stopped = std::async(std::launch::async, [&] { return FEndpoint->Stop(10s); });
  // However busy the machine, the stop has begun before the next call goes out: the state is
  // set as Stop starts, before it waits for the running call.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!FEndpoint->Stopping() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_TRUE(FEndpoint->Stopping());
  std::vector<Variant> args;
  try {
    // This client signed in before the stop and gets an answer with a code, unlike the new
    // connection below, which finds nobody to answer.
    other->Invoke("echo", args);
    ADD_FAILURE() << "a call was taken while stopping";
  } catch (const EAppServerError& e) {
    EXPECT_EQ(e.Code(), kErrNotAvailable);
  }
  // A new connection is refused at once.
  auto late = MakeRemoteAppServer(FAddress, FClientSettings);
  EXPECT_THROW(late->SignIn(testing::kTestUser, testing::kTestPassword), EAppServerUnreachable);
  EXPECT_EQ(long_.get(), "listo");
  // The 800 ms call ends by itself well inside the 10 s grace, so Stop reports success.
  EXPECT_TRUE(stopped.get());
}

TEST_F(RpcEndpoint, StopAnswersFalseWhenCallsOutlastTheGrace) {
  auto longCaller = SignedIn();
  auto long_ = std::async(std::launch::async, [&] {
    std::vector<Variant> args{Variant(int32_t{60000})};
    return longCaller->Invoke("esperar", args).AsString();
  });
  ASSERT_TRUE(FHost.WaitForCalls(1));
  // Giving up does not cut the call off: once released, it still delivers its answer, and a second
  // Stop then succeeds.
  EXPECT_FALSE(FEndpoint->Stop(200ms));
  FHost.Release();
  EXPECT_EQ(long_.get(), "listo");
  EXPECT_TRUE(FEndpoint->Stop(5s));
}

TEST_F(RpcEndpoint, AnswersBatchesAndNotificationsOverHttp) {
  // The second entry has no id, which makes it a notification, so the batch of two yields one
  // answer. The method's error travels inside a 200 reply.
  const THttpReply batch = Post(R"([{"jsonrpc":"2.0","id":1,"method":"echo"},
                                    {"jsonrpc":"2.0","method":"echo"}])");
  EXPECT_EQ(batch.Status, 200);
  const json answers = json::parse(batch.Body);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["error"]["code"], kErrNotSignedIn);
  const THttpReply notification = Post(R"({"jsonrpc":"2.0","method":"echo"})");
  EXPECT_EQ(notification.Status, 204);
  EXPECT_EQ(notification.Body, "");
}

TEST_F(RpcEndpoint, MalformedRequestsGetAnErrorAndTheServerGoesOn) {
  struct TCase {
    std::string Body;
    int Code;
  };
  // The 200000 braces are far below the 8 MiB limit, so size is not what refuses them. The last
  // body is valid JSON that lacks a method.
  const TCase cases[] = {
      {"{", kErrParse},
      {"\xff\xfe", kErrParse},
      {std::string(200000, '{'), kErrInvalidRequest},
      {R"({"jsonrpc":"2.0","id":1})", kErrInvalidRequest},
  };
  for (const TCase& c : cases) {
    const THttpReply reply = Post(c.Body);
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(json::parse(reply.Body)["error"]["code"], c.Code);
  }
  // A normal call after the bad bodies shows that the endpoint still serves.
  auto server = SignedIn();
  std::vector<Variant> args;
  EXPECT_EQ(server->Invoke("buscarfechaservidor", args).Type(), TVarType::Date);
}

TEST_F(RpcEndpoint, OtherPathsAndMethodsAreRefused) {
  THttpClient wrongPath("http://" + FAddress + "/otra", {});
  const THttpReply reply = wrongPath.Post("{}", "", 10s);
  EXPECT_EQ(reply.Status, 404);
  EXPECT_EQ(json::parse(reply.Body)["error"]["code"], kErrInvalidRequest);
}

TEST_F(RpcEndpoint, TakesTheAddressAsHostPortOrUrl) {
  const std::string port = std::to_string(FEndpoint->Port());
  // The last form combines a leading space, an upper-case scheme and a trailing slash and space,
  // all of which the client must tolerate.
  for (const std::string& address :
       {"127.0.0.1:" + port, "http://127.0.0.1:" + port, "http://127.0.0.1:" + port + "/rpc",
        " HTTP://127.0.0.1:" + port + "/ "}) {
    SCOPED_TRACE(address);
    auto server = MakeRemoteAppServer(address, FClientSettings);
    EXPECT_NO_THROW(server->SignIn(testing::kTestUser, testing::kTestPassword));
  }
  auto wrongPath = MakeRemoteAppServer("http://127.0.0.1:" + port + "/otra", FClientSettings);
  try {
    wrongPath->SignIn(testing::kTestUser, testing::kTestPassword);
    ADD_FAILURE() << "no error";
  } catch (const EAppServerError& e) {
    // The server did answer, so this is an EAppServerError with a code and not
    // EAppServerUnreachable.
    EXPECT_EQ(e.Code(), kErrInvalidRequest);
    EXPECT_EQ(e.Message(), "Solicitud inválida: la ruta es /rpc");
  }
}

TEST_F(RpcEndpoint, HttpsSpeaksTlsAndRefusesAServerWithoutIt) {
  auto server = MakeRemoteAppServer("https://127.0.0.1:" + std::to_string(FEndpoint->Port()),
                                    FClientSettings);
  EXPECT_THROW(server->SignIn(testing::kTestUser, testing::kTestPassword), EAppServerUnreachable);
  // The host records an address only when it accepts a sign-in, so an unset one shows that none
  // got through.
  EXPECT_EQ(FHost.LastClientAddress(), "");
}

TEST(RpcEndpointIdle, ACallLongerThanTheIdleTimeIsAnswered) {
  testing::TTestHost host;
  TRpcEndpointSettings settings;
  settings.Http.IdleTimeout = 1s;
  // One thread ends the idle connections in the order they went idle.
  settings.Http.Threads = 1;
  TRpcEndpoint endpoint(host, settings);
  auto server = MakeRemoteAppServer("127.0.0.1:" + std::to_string(endpoint.Port()), {});
  server->SignIn(testing::kTestUser, testing::kTestPassword);
  // At 2500 ms the call runs past the 1 s idle limit twice over; a connection with a call in
  // progress must not count as idle.
  std::vector<Variant> args{Variant(int32_t{2500})};
  EXPECT_EQ(server->Invoke("procesar", args).AsString(), "listo");
  // A connection opened after the call's went idle is closed by the idle limit after it: once
  // the daemon closed this one, the client's kept-alive connection is closed too, and the next
  // call replaces it unseen.
  testing::TRawConnection later(endpoint.Port());
  ASSERT_TRUE(later.Connected());
  ASSERT_EQ(later.ReceiveUntilClosed(30s), "");
  args = {Variant(int32_t{1})};
  EXPECT_EQ(server->Invoke("echo", args).AsInteger(), 1);
}

TEST(RpcEndpointIPv6, ServesTheIPv6Loopback) {
  testing::TTestHost host;
  TRpcEndpointSettings settings;
  settings.Http.Host = "::1";
  // Held by pointer so that a failed construction can be caught and skipped, while a successful
  // one outlives the try block.
  std::unique_ptr<TRpcEndpoint> endpoint;
  try {
    endpoint = std::make_unique<TRpcEndpoint>(host, settings);
  } catch (const Exception& e) {
    GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
  }
  // The brackets separate the colons of the address from the one before the port.
  auto server = MakeRemoteAppServer("[::1]:" + std::to_string(endpoint->Port()), {});
  server->SignIn(testing::kTestUser, testing::kTestPassword);
  EXPECT_EQ(host.LastClientAddress(), "::1");
}

class RpcEndpointSmallLimit : public RpcEndpoint {
 protected:
  RpcEndpointSmallLimit() : RpcEndpoint(4096) {}
};

TEST_F(RpcEndpointSmallLimit, OversizedRequestsAreRefusedWithoutReadingThem) {
  // Leading spaces are legal in JSON, so only the size, 1048578 bytes against 4096, gives a reason
  // to refuse. The reply's id is null because no request was read.
  const THttpReply reply = Post(std::string(1024 * 1024, ' ') + "{}");
  EXPECT_EQ(reply.Status, 413);
  EXPECT_EQ(json::parse(reply.Body),
            json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,
                          "message":"Solicitud inválida: mayor que 4096 bytes"}})"));
  // A call through the client with an argument over the limit fails with the server's error.
  auto server = SignedIn();
  std::vector<Variant> args{Variant(std::string(8192, 'x'))};
  try {
    server->Invoke("echo", args);
    FAIL() << "no error";
  } catch (const EAppServerError& e) {
    EXPECT_EQ(e.Code(), kErrInvalidRequest);
  }
  // The same client must remain usable after the refusal.
  args = {Variant("pequeño")};
  EXPECT_EQ(server->Invoke("echo", args).AsString(), "pequeño");
}

}  // namespace
}  // namespace velora
