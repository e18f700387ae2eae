#pragma once
// The application server on the network: JSON-RPC 2.0 over HTTP/1.1 at POST /rpc (the wire
// format is in protocol/json_rpc.h), served from a host on a listening address.
//   TRpcEndpoint endpoint(host, settings);       // settings.Http.Port = 0: a free port
//   std::cout << "escuchando en " << settings.Http.Host << ":" << endpoint.Port() << "\n";
//   ...
//   endpoint.Stop(std::chrono::seconds(30));     // on SIGTERM
//
// Answers besides 200: 204 for notifications only, 404 for another path, 405 for a method
// other than POST, 413 for a body over Http.MaxRequestBytes, 503 once stopping; each with a
// JSON-RPC error object (-32600, or kErrNotAvailable when stopping). Each call runs on a thread
// of its own: a call that runs for minutes keeps only its own connection busy. The limits and
// their defaults are THttpDaemonSettings' and TRpcLimits'. The host must outlive the endpoint.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <velora/protocol/app_server.h>
#include <velora/protocol/json_rpc.h>
#include <velora/platform/api.h>
#include <velora/rpc/http_daemon.h>

namespace velora {

struct VELORA_API TRpcEndpointSettings {
  THttpDaemonSettings Http;
  TRpcLimits Limits;
  // How long the destructor lets running calls end (see Stop).
  std::chrono::milliseconds StopGrace{30000};
};

class VELORA_API TRpcEndpoint {
 public:
  // Listens at once; raises Exception when the address cannot be used.
  TRpcEndpoint(IAppServerHost& pHost, const TRpcEndpointSettings& pSettings);
  // Stop(StopGrace), then waits for any call still running.
  ~TRpcEndpoint();
  TRpcEndpoint(const TRpcEndpoint&) = delete;
  TRpcEndpoint& operator=(const TRpcEndpoint&) = delete;

  uint16_t Port() const noexcept;

  // Stops taking calls: new connections are refused and new requests on open ones answered
  // 503; then waits up to pGrace for the running calls to end. True when they all ended and
  // the listener is closed. False when some still run after the grace: a host call cannot be
  // cut short, so the destructor will wait for them; a process that must exit sooner ends
  // without destroying the endpoint (std::_Exit).
  bool Stop(std::chrono::milliseconds pGrace);
  // True once Stop has begun: no new call is taken from then on.
  bool Stopping();

 private:
  THttpResponse Handle(const THttpRequest& pRequest);

  IAppServerHost& FHost;
  const TRpcEndpointSettings FSettings;
  std::mutex FLock;
  std::condition_variable FCallEnded;
  unsigned FRunning = 0;
  bool FStopping = false;
  std::unique_ptr<THttpDaemon> FDaemon;
};

}  // namespace velora
