#pragma once
// The remote application server: IAppServer over JSON-RPC 2.0 on HTTP/1.1 (libcurl), one kept-
// alive connection per object.
//   auto server = MakeRemoteAppServer("127.0.0.1:8711", TRpcClientSettings::FromEnvironment());
//   server->SignIn("ADMIN", password);
//   std::vector<Variant> args;
//   Variant now = server->Invoke("buscarfechaservidor", args);

#include <chrono>
#include <memory>
#include <string_view>

#include <velora/framework/app_server.h>
#include <velora/platform/api.h>

namespace velora {

struct VELORA_API TRpcClientSettings {
  // Deadline of an ordinary call, and of the methods that run for minutes (the integration).
  std::chrono::milliseconds CallTimeout{30000};
  std::chrono::milliseconds LongCallTimeout{std::chrono::hours(2)};
  std::chrono::milliseconds ConnectTimeout{5000};
  // The settings from the environment (see the README), defaults where unset.
  static TRpcClientSettings FromEnvironment();
};

// pStAddress is "host", "host:port" or an http:// or https:// URL; https verifies the server's
// certificate. Nothing is sent before the first call.
VELORA_API std::unique_ptr<IAppServer> MakeRemoteAppServer(std::string_view pStAddress,
                                                           const TRpcClientSettings& pSettings);

}  // namespace velora
