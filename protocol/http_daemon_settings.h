#pragma once
// What an HTTP server of the application server listens on and the limits it keeps: where the
// server's settings are read (server/server_settings.h) and where the daemon applies them
// (rpc/http_daemon.h) both see it, while only the server programs link the daemon itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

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
  // terminal server's users while one address cannot take every connection. An open
  // connection costs a socket and a little memory, not a thread.
  unsigned MaxConnections = 4000;
  unsigned MaxConnectionsPerAddress = 32;
  // Connections that have not yet sent a whole request (headers and body), counted apart from
  // those being served: past this many the oldest of them is closed, so that clients that send
  // slowly can only push each other out.
  unsigned MaxWaitingConnections = 2000;
  // A request's whole deadline: its headers within RequestTimeout of the connection's start
  // (or of the request line, for a later request on the same connection), its body within
  // that plus one second per MinBodyBytesPerSecond of its length. A connection past it is
  // closed unanswered.
  std::chrono::seconds RequestTimeout{10};
  std::size_t MinBodyBytesPerSecond = 64 * 1024;
  // Threads that move the bytes of every connection (epoll); 0: one per core, at least 2.
  // The calls themselves run on threads of their own.
  unsigned Threads = 0;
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
  // PEM file of the CAs whose client certificates are accepted; empty: no client certificate
  // asked for. With it, a request without a certificate that one of them signed is answered
  // 403 and closed.
  std::string TlsClientCaFile;
};

}  // namespace velora
