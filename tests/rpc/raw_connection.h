#pragma once
// A plain TCP connection to a daemon on loopback, for requests that no HTTP client sends and
// for watching the daemon close a connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace velora::testing {

class TRawConnection {
 public:
  // pInSource: the loopback address to connect from (127.0.0.0/8, host byte order).
  explicit TRawConnection(uint16_t pInPort, uint32_t pInSource = INADDR_LOOPBACK)
      : FFd(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (pInSource != INADDR_LOOPBACK) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      source.sin_addr.s_addr = htonl(pInSource);
      if (::bind(FFd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(pInPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FConnected = ::connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TRawConnection() { ::close(FFd); }
  TRawConnection(const TRawConnection&) = delete;
  TRawConnection& operator=(const TRawConnection&) = delete;

  bool Connected() const { return FConnected; }
  // False once the peer stopped reading (closed or reset).
  bool Send(std::string_view pStData) {
    return ::send(FFd, pStData.data(), pStData.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(pStData.size());
  }
  // Everything received until the peer closes or pTimeout passes without a byte.
  std::string ReceiveUntilClosed(std::chrono::milliseconds pTimeout) {
    std::string received;
    for (;;) {
      pollfd ready{FFd, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(pTimeout.count())) != 1) return received + "<open>";
      char buffer[4096];
      const ssize_t count = ::recv(FFd, buffer, sizeof buffer, 0);
      if (count <= 0) return received;
      received.append(buffer, static_cast<std::size_t>(count));
    }
  }

 private:
  int FFd;
  bool FConnected = false;
};

}  // namespace velora::testing
