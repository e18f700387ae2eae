#pragma once
// An HTTP/1.1 server over GNU libmicrohttpd, one thread per connection, so that a request
// that runs for minutes holds only its own connection. The handler is called once per request
// with the whole body, from the connection's thread (so from many threads at once).
//   THttpDaemon daemon(settings, [](const THttpRequest& r) { return THttpResponse{200, "{}"}; });
//   daemon.Port();   // the port chosen when settings.Port was 0
//
// Limits (THttpDaemonSettings): connections in all and per client address (one over the limit
// is closed at once, unanswered), the memory for one connection's request line and headers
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

namespace velora {

struct VELORA_API THttpDaemonSettings {
  // A numeric address or a name ("127.0.0.1", "::1", "0.0.0.0", "localhost"); loopback by
  // default, so that nothing is reachable from the network unless asked for.
  std::string Host = "127.0.0.1";
  // 0 chooses a free port (see Port()).
  uint16_t Port = 0;
  // Open connections in all, and from one client address: each caller keeps one connection
  // per server object (a run opens two or three), so 32 per address leaves room for a
  // terminal server's users while one address cannot take every thread.
  unsigned MaxConnections = 200;
  unsigned MaxConnectionsPerAddress = 32;
  // A request body: 8 MiB, far above the largest call the module sends (a statement and its
  // conditions).
  std::size_t MaxRequestBytes = 8 * 1024 * 1024;
  // Memory for one connection's request line and headers (libmicrohttpd's pool).
  std::size_t ConnectionMemoryBytes = 64 * 1024;
  // A connection with no byte received or sent for this long is closed; a call being served
  // does not count as idle.
  std::chrono::seconds IdleTimeout{120};
  // PEM files of the server's certificate (with its chain) and private key; both empty: plain
  // HTTP.
  std::string TlsCertFile;
  std::string TlsKeyFile;
};

struct VELORA_API THttpRequest {
  std::string_view Method;  // "POST", "GET", ...
  std::string_view Path;
  std::string_view Authorization;  // the header's value, empty when absent
  std::string_view ClientAddress;  // numeric, without the port
  std::string_view Body;
  bool BodyTooLarge = false;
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
  // Closes every connection and waits for the handlers running now to return.
  void Stop() noexcept;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace velora
