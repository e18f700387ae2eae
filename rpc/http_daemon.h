#pragma once
// An HTTP/1.1 server over GNU libmicrohttpd: a few threads move the bytes of every connection
// (epoll), and each whole request is handed to a thread of its own while its connection is
// suspended, so that a request that runs for minutes holds only its own connection and slow
// clients cost a socket each, not a thread. The handler is called once per request with the
// whole body (so from many threads at once).
//   THttpDaemon daemon(settings, [](const THttpRequest& r) { return THttpResponse{200, "{}"}; });
//   daemon.Port();   // the port chosen when settings.Port was 0
//
// Limits (THttpDaemonSettings): connections in all and per client address (one over the limit
// is closed at once, unanswered), connections still sending their request (the oldest closed
// past the limit) and the whole deadline of a request's headers and body, the memory for one connection's request line and headers
// (an over-long header is answered 431 by libmicrohttpd), the body size (the handler is called
// with BodyTooLarge and no body as soon as the Content-Length or the bytes received pass the
// limit; its answer goes out and the connection closes without reading the rest) and the idle
// time of a connection (no byte received or sent), after which it is closed.
//
// TLS: with TlsCertFile and TlsKeyFile set the daemon serves https:// itself (libmicrohttpd
// over GnuTLS). A TLS reverse proxy on the same host in front of a loopback listener does as
// well, e.g. nginx: "location /rpc { proxy_pass http://127.0.0.1:8711; proxy_read_timeout 2h; }"
// (the read timeout at least the clients' longest call deadline).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <velora/platform/api.h>
#include <velora/protocol/http_daemon_settings.h>

namespace velora {

struct VELORA_API THttpRequest {
  std::string_view Method;  // "POST", "GET", ...
  std::string_view Path;
  std::string_view Authorization;  // the header's value, empty when absent
  std::string_view ClientAddress;  // numeric, without the port
  std::string_view Body;
  bool BodyTooLarge = false;
  // Asks to be called (once, on another thread, within about a second) if the client closes
  // the connection before this request's answer; never after the handler has returned. Empty
  // when the daemon cannot tell.
  std::function<void(std::function<void()>)> WhenClientGone;
};

struct VELORA_API THttpResponse {
  unsigned Status = 200;
  std::string Body;  // no body for status 204
  std::string ContentType = "application/json";
  bool Close = false;  // closes the connection after this answer
};

using THttpHandler = std::function<THttpResponse(const THttpRequest&)>;

class VELORA_API THttpDaemon {
 public:
  // Starts listening; raises Exception ("Error al iniciar el servidor HTTP en host:port: ...")
  // when the address cannot be used or a TLS file cannot be read or used.
  THttpDaemon(const THttpDaemonSettings& pSettings, THttpHandler pHandler);
  // Stop().
  ~THttpDaemon();
  THttpDaemon(const THttpDaemon&) = delete;
  THttpDaemon& operator=(const THttpDaemon&) = delete;

  uint16_t Port() const noexcept;

  // Takes no more connections: new ones are refused by the system; open ones stay served.
  void Quiesce() noexcept;
  // Waits for the handlers running now to return, then closes every connection.
  void Stop() noexcept;
  // Connections open now that have not sent a whole request (or are between requests).
  std::size_t WaitingConnections() const noexcept;
  // Waits until pInCount connections are waiting so, at most pTimeout; false when they never are.
  bool WaitForWaitingConnections(std::size_t pInCount, std::chrono::milliseconds pTimeout) const;

 private:
  void StopWatchdog() noexcept;

  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace velora
