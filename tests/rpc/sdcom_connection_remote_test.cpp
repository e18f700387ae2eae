// SDCOMConnection with the DCOM identity against a real endpoint on loopback: it signs in with
// the session's user on connect and its late-bound calls write by-reference arguments back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <velora/framework/sdcom_connection.h>
#include <velora/framework/session.h>
#include <velora/rpc/rpc_endpoint.h>
#include "tests/rpc/test_host.h"

namespace velora {
namespace {

using namespace std::chrono_literals;

// Session() is shared by the whole process, so the fixture copies it before changing it and puts
// it back at the end.
class SDCOMConnectionRemote : public ::testing::Test {
 protected:
  SDCOMConnectionRemote() : FSaved(Session()) {
    TRpcEndpointSettings settings;
    settings.StopGrace = 5s;
    FEndpoint = std::make_unique<TRpcEndpoint>(FHost, settings);
    // Must be set before Open, which signs in with whatever user and password the session holds at
    // that moment.
    Session().gStCodiUsua = testing::kTestUser;
    Session().gStPassUsua = testing::kTestPassword;
    FCnx.SetComputerName("127.0.0.1:" + std::to_string(FEndpoint->Port()));
    FCnx.WriteServerGUID("{6D2B9E14-3A7C-4F80-9B15-C4E2A7D0F361}");
    FCnx.WriteServerName("VNmPidun.VNmPidunDmr");
  }
  ~SDCOMConnectionRemote() override {
    // Runs before the members are destroyed, so the connection closes while its endpoint is still
    // there.
    FCnx.Close();
    Session() = FSaved;
  }

  TSession FSaved;
  testing::TTestHost FHost;
  std::unique_ptr<TRpcEndpoint> FEndpoint;
  SDCOMConnection FCnx;
};

TEST_F(SDCOMConnectionRemote, SignsInOnConnectAndWritesArgumentsBack) {
  FCnx.Open();
  EXPECT_TRUE(FCnx.Connected());
  // Named variables, not temporaries, because the call writes its results into them: 21 becomes 42
  // and 4 becomes 8. The text is not numeric, so the answer is 2.
  Variant first = int32_t(21);
  Variant second = int16_t(4);
  Variant text = std::string("sin cambio");
  EXPECT_EQ(FCnx.AppServer().Call("DOBLAR", first, second, text).AsInteger(), 2);
  EXPECT_EQ(first.AsInteger(), 42);
  EXPECT_EQ(second.AsInteger(), 8);
  EXPECT_EQ(text.AsString(), "sin cambio");
  EXPECT_EQ(FCnx.AppServer().Call("buscarfechaservidor").Type(), TVarType::Date);
}

TEST_F(SDCOMConnectionRemote, AWrongPasswordLeavesItClosedAndUnsaid) {
  Session().gStPassUsua = "otra-canary-clave";
  try {
    FCnx.Open();
    ADD_FAILURE();
  } catch (const EAppServerError& error) {
    EXPECT_EQ(error.Code(), kErrSignInRefused);
    // Both the wrong and the right test password contain this word, so either one leaking into the
    // error text is caught.
    EXPECT_EQ(std::string(error.what()).find("canary"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(FCnx.Connected());
}

}  // namespace
}  // namespace velora
