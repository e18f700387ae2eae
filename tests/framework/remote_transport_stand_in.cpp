// Stands in for the JSON-RPC transport until it lands on this branch: the framework library
// references it, and these tests only reach the in-process server. Removed with the merge of
// the transport.
#include <velora/framework/rpc/remote_app_server.h>

namespace velora {

TRpcClientSettings TRpcClientSettings::FromEnvironment() { return {}; }

std::unique_ptr<IAppServer> MakeRemoteAppServer(std::string_view pStAddress,
                                                const TRpcClientSettings&) {
  throw EAppServerUnreachable("Servidor " + std::string(pStAddress) +
                              ": transporte remoto no disponible en esta compilación");
}

}  // namespace velora
