#include <velora/framework/rpc/remote_app_server.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scoped_env.h"

namespace velora {
namespace {

using namespace std::chrono_literals;

TEST(RpcClientSettings, ComeFromTheEnvironmentWithDefaults) {
  const testing::TScopedEnv call("VELORA_RPC_CALL_TIMEOUT_MS", "1500");
  const testing::TScopedEnv longCall("VELORA_RPC_LONG_CALL_TIMEOUT_MS", nullptr);
  const testing::TScopedEnv connect("VELORA_RPC_CONNECT_TIMEOUT_MS", "");
  const testing::TScopedEnv ca("VELORA_RPC_CA_FILE", "/etc/velora/ca.pem");
  const TRpcClientSettings settings = TRpcClientSettings::FromEnvironment();
  EXPECT_EQ(settings.CallTimeout, 1500ms);
  EXPECT_EQ(settings.LongCallTimeout, std::chrono::hours(2));
  EXPECT_EQ(settings.ConnectTimeout, 5000ms);
  EXPECT_EQ(settings.CaFile, "/etc/velora/ca.pem");
}

TEST(RpcClientSettings, RefuseValuesThatAreNoPositiveMilliseconds) {
  for (const char* value : {"0", "-5", "12s", "1e3", " 5"}) {
    SCOPED_TRACE(value);
    const testing::TScopedEnv call("VELORA_RPC_CONNECT_TIMEOUT_MS", value);
    try {
      TRpcClientSettings::FromEnvironment();
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(),
                   "Valor inválido de VELORA_RPC_CONNECT_TIMEOUT_MS: se esperaban milisegundos "
                   "mayores que cero");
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
