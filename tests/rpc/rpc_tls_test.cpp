// https:// end to end: the endpoint serving TLS with a certificate made for the test, and the
// client that trusts it only through its CA file and only for the name it was made for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <velora/framework/rpc/remote_app_server.h>
#include <velora/rpc/rpc_endpoint.h>

#include "tests/rpc/test_host.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

class RpcTls : public ::testing::Test {
 protected:
  void SetUp() override {
    // A self-signed certificate for the loopback address, valid for two days.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        (FFolder.Path() / "key.pem").string() + " -out " + FCert + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate";
    TRpcEndpointSettings settings;
    settings.Http.TlsCertFile = FCert;
    settings.Http.TlsKeyFile = (FFolder.Path() / "key.pem").string();
    FEndpoint = std::make_unique<TRpcEndpoint>(FHost, settings);
    FPort = std::to_string(FEndpoint->Port());
  }

  testing::TTempFolder FFolder{"velora-tls"};
  const std::string FCert = (FFolder.Path() / "cert.pem").string();
  testing::TTestHost FHost;
  std::unique_ptr<TRpcEndpoint> FEndpoint;
  std::string FPort;
};

TEST_F(RpcTls, ATrustedCertificateCarriesTheCalls) {
  TRpcClientSettings settings;
  settings.CaFile = FCert;
  auto server = MakeRemoteAppServer("https://127.0.0.1:" + FPort, settings);
  server->SignIn(testing::kTestUser, testing::kTestPassword);
  std::vector<Variant> args{Variant("cifrado")};
  EXPECT_EQ(server->Invoke("echo", args).AsString(), "cifrado");
}

TEST_F(RpcTls, AnUntrustedCertificateOrAnotherNameIsRefused) {
  struct TCase {
    const char* Host;
    bool TrustTheCertificate;
  };
  for (const TCase c : {TCase{"127.0.0.1", false}, TCase{"localhost", true}}) {
    SCOPED_TRACE(c.Host);
    TRpcClientSettings settings;
    if (c.TrustTheCertificate) settings.CaFile = FCert;
    auto server = MakeRemoteAppServer("https://" + std::string(c.Host) + ":" + FPort, settings);
    try {
      server->SignIn(testing::kTestUser, testing::kTestPassword);
      ADD_FAILURE() << "no error";
    } catch (const EAppServerUnreachable& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(std::string(c.Host) + ":" + FPort), std::string::npos) << message;
      EXPECT_NE(message.find("SignIn"), std::string::npos) << message;
    }
  }
  EXPECT_EQ(FHost.LastClientAddress(), "");
}

// With client CAs set, a client that shows no certificate they signed reaches no method.
TEST_F(RpcTls, WithClientCasAClientWithoutACertificateIsRefused) {
  TRpcEndpointSettings settings;
  settings.Http.TlsCertFile = FCert;
  settings.Http.TlsKeyFile = (FFolder.Path() / "key.pem").string();
  settings.Http.TlsClientCaFile = FCert;
  TRpcEndpoint endpoint(FHost, settings);
  TRpcClientSettings client;
  client.CaFile = FCert;
  auto server = MakeRemoteAppServer("https://127.0.0.1:" + std::to_string(endpoint.Port()), client);
  EXPECT_ANY_THROW(server->SignIn(testing::kTestUser, testing::kTestPassword));
  EXPECT_EQ(FHost.LastClientAddress(), "");
}

TEST_F(RpcTls, TheDaemonRefusesTlsFilesItCannotRead) {
  TRpcEndpointSettings settings;
  settings.Http.TlsCertFile = FCert;
  settings.Http.TlsKeyFile = (FFolder.Path() / "missing.pem").string();
  EXPECT_THROW(TRpcEndpoint(FHost, settings), Exception);
  settings.Http.TlsKeyFile = FCert;  // no key in it
  EXPECT_THROW(TRpcEndpoint(FHost, settings), Exception);
}

}  // namespace
}  // namespace velora
