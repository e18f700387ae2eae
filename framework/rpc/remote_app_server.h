#pragma once
// The remote application server: IAppServer over JSON-RPC 2.0 on HTTP/1.1 (libcurl), one kept-
// alive connection per object.
//   auto server = MakeRemoteAppServer("127.0.0.1:8711", TRpcClientSettings::Load(sources));
//   server->SignIn("ADMIN", password);
//   std::vector<Variant> args;
//   Variant now = server->Invoke("buscarfechaservidor", args);

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <velora/protocol/app_server.h>
#include <velora/platform/api.h>
#include <velora/platform/settings_layers.h>

namespace velora {

// The port of an address given as a bare host name.
inline constexpr uint16_t kDefaultRpcPort = 8711;
struct VELORA_API TRpcClientSettings {
  // Deadline of an ordinary call, and of a call its caller makes as TCallLength::Long (the
  // integration run).
  std::chrono::milliseconds CallTimeout{30000};
  std::chrono::milliseconds LongCallTimeout{std::chrono::hours(2)};
  std::chrono::milliseconds ConnectTimeout{5000};
  // Certificates trusted for https:// besides the system's store (a private authority).
  std::string CaFile;
  // The largest answer taken from the server: its biggest data packet (64 MiB by default) as
  // JSON text, with room for the escapes.
  std::size_t MaxReplyBytes = std::size_t{256} << 20;
  // The defaults, then the environment and the options of section "Rpc" (never an INI file):
  // VELORA_RPC_CALL_TIMEOUT_MS, VELORA_RPC_LONG_CALL_TIMEOUT_MS, VELORA_RPC_CONNECT_TIMEOUT_MS
  // (positive milliseconds), VELORA_RPC_MAX_REPLY_BYTES (positive) and VELORA_RPC_CA_FILE.
  // Raises Exception naming a key whose value is no such number and where it came from.
  static TRpcClientSettings Load(const TSettingsSources& pSources);
};

// One layer's keys of section "Rpc" over pSettings.
VELORA_API void ApplyRpcClientSettings(TSettingsApply& pApply, TRpcClientSettings& pSettings);

// pStAddress is "host", "host:port" (port kDefaultRpcPort when missing; "[::1]:8711" for IPv6)
// or an http:// or https:// URL (path "/rpc" when it has none); https verifies the server's
// certificate and host name. Nothing is sent before the first call. Raises
// EAppServerUnreachable for an address that is none of these or carries a user or password.
// Calls raise EAppServerError with the server's code and message when the server refuses
// them, and EAppServerUnreachable naming the server and the method when no answer came (refused,
// reset, timed out, certificate not trusted). An object is safe to share between threads;
// their calls take turns on its one connection.
VELORA_API std::unique_ptr<IAppServer> MakeRemoteAppServer(std::string_view pStAddress,
                                                           const TRpcClientSettings& pSettings);

}  // namespace velora
