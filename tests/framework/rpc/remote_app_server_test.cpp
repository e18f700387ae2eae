#include <velora/framework/rpc/remote_app_server.h>

#include <gtest/gtest.h>

#include <string>


namespace velora {
namespace {

using namespace std::chrono_literals;

TEST(RpcClientSettings, ComeFromTheEnvironmentAndTheOptionsWithDefaults) {
  const TEnvironment environment{{"VELORA_RPC_CALL_TIMEOUT_MS", "1500"},
                                  {"VELORA_RPC_CONNECT_TIMEOUT_MS", ""},
                                  {"VELORA_RPC_CA_FILE", "/etc/velora/ca.pem"},
                                  {"VELORA_RPC_MAX_REPLY_BYTES", "1024"}};
  const TRpcClientSettings settings = TRpcClientSettings::Load(
      {{}, environment, {{"Rpc", "MaxReplyBytes", "2048", "--max-reply"}}});
  EXPECT_EQ(settings.CallTimeout, 1500ms);
  EXPECT_EQ(settings.LongCallTimeout, std::chrono::hours(2));
  EXPECT_EQ(settings.ConnectTimeout, 5000ms);
  EXPECT_EQ(settings.CaFile, "/etc/velora/ca.pem");
  EXPECT_EQ(settings.MaxReplyBytes, 2048u);
}

TEST(RpcClientSettings, RefuseValuesThatAreNoPositiveMilliseconds) {
  for (const char* value : {"0", "-5", "12s", "1e3", " 5"}) {
    SCOPED_TRACE(value);
    try {
      TRpcClientSettings::Load({{}, TEnvironment{{"VELORA_RPC_CONNECT_TIMEOUT_MS", value}}, {}});
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "Valor inválido en la variable de entorno VELORA_RPC_CONNECT_TIMEOUT_MS: '" +
                    std::string(value) + "' (se espera un número entero de 1 a 31622400000)");
    }
  }
}

TEST(RemoteAppServer, RefusesAddressesItCannotUse) {
  struct TCase {
    const char* Address;
    const char* Message;
  };
  const TCase cases[] = {
      {"", "Dirección del servidor de aplicaciones inválida: está vacía"},
      {"  ", "Dirección del servidor de aplicaciones inválida: está vacía"},
      {"ftp://servidor/rpc",
       "Dirección del servidor de aplicaciones inválida: solo se admiten "
       "http:// y https://"},
      {"http://admin:s3cr3t@servidor:8711",
       "Dirección del servidor de aplicaciones inválida: no debe llevar usuario ni contraseña"},
      {"servidor:puerto",
       "Dirección del servidor de aplicaciones inválida: no es host, "
       "host:puerto ni un URL http:// o https://"},
      {"servidor:99999",
       "Dirección del servidor de aplicaciones inválida: no es host, "
       "host:puerto ni un URL http:// o https://"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Address);
    try {
      MakeRemoteAppServer(c.Address, TRpcClientSettings{});
      ADD_FAILURE() << "no error";
    } catch (const EAppServerUnreachable& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST(RemoteAppServer, SendsNothingBeforeTheFirstCall) {
  // Nothing listens at the discard port of loopback; creating the object must not fail.
  EXPECT_NO_THROW(MakeRemoteAppServer("127.0.0.1:9", TRpcClientSettings{}));
  EXPECT_NO_THROW(MakeRemoteAppServer("https://[::1]/velora/rpc", TRpcClientSettings{}));
}

}  // namespace
}  // namespace velora
