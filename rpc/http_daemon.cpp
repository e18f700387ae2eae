#include <velora/rpc/http_daemon.h>

#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>

namespace velora {
namespace {

using TClock = std::chrono::steady_clock;

// What one request gathers between libmicrohttpd's calls of the handler. Once the request is
// whole, the connection is suspended while a thread of its own runs the handler; Response is
// then queued when libmicrohttpd calls again after the resume.
struct TRequestState {
  std::string Body;
  bool Answered = false;
  // Under the daemon's ConnectionsLock: the call's thread is done, and its answer (none: it ran
  // out of memory).
  bool Done = false;
  std::optional<THttpResponse> Response;
  bool Queued = false;  // the answer is handed to libmicrohttpd
  // Under ConnectionsLock: what the handler asked to be called if its client goes away while
  // the call runs (THttpRequest::WhenClientGone); cleared when the call ends.
  std::function<void()> OnClientGone;
};

// One open connection, for the deadline of its request. Waiting: it has not yet sent a whole
// request (or it is between requests); only waiting connections have a deadline.
struct TConnectionState {
  MHD_socket Socket = MHD_INVALID_SOCKET;
  bool FirstRequest = true;
  TClock::time_point RequestStarted;
  TClock::time_point Deadline;
  bool Waiting = true;
  bool Closing = false;
  TRequestState* Serving = nullptr;  // the request whose call runs now, if any
};

std::string ClientAddressOf(MHD_Connection* pConnection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(pConnection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return std::string();
  const sockaddr* address = info->client_addr;
  const socklen_t length =
      address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  char host[NI_MAXHOST] = {};
  if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
    return std::string();
  return host;
}

std::string_view HeaderOf(MHD_Connection* pConnection, const char* pStName) {
  const char* value = MHD_lookup_connection_value(pConnection, MHD_HEADER_KIND, pStName);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// The first address the host name gives, with the port.
struct TListenAddress {
  sockaddr_storage Address{};
  bool IsIPv6 = false;
};

TListenAddress ResolveListenAddress(const THttpDaemonSettings& pSettings) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(pSettings.Port);
  const int error = getaddrinfo(pSettings.Host.c_str(), port.c_str(), &hints, &found);
  if (error != 0 || found == nullptr)
    throw Exception("Error al iniciar el servidor HTTP en " + pSettings.Host + ":" + port + ": " +
                    gai_strerror(error));
  TListenAddress listen;
  std::memcpy(&listen.Address, found->ai_addr, found->ai_addrlen);
  listen.IsIPv6 = found->ai_family == AF_INET6;
  freeaddrinfo(found);
  return listen;
}

}  // namespace

struct THttpDaemon::TImpl {
  THttpDaemonSettings Settings;
  THttpHandler Handler;
  std::mutex Lock;  // orders Quiesce and Stop
  MHD_Daemon* Daemon = nullptr;
  MHD_socket QuiescedSocket = MHD_INVALID_SOCKET;
  uint16_t Port = 0;
  bool VerifyClients = false;

  // The connections and their deadlines, and the calls running on threads of their own.
  std::mutex ConnectionsLock;
  std::condition_variable ConnectionsChanged;
  std::set<TConnectionState*> Connections;
  std::size_t WaitingCount = 0;
  unsigned RunningCalls = 0;
  bool Stopping = false;  // set by Stop: later requests get no thread
  // The threads of the calls, and those of them that have ended.
  std::list<std::thread> Workers;
  std::vector<std::list<std::thread>::iterator> Finished;
  bool WatchdogStop = false;
  std::thread Watchdog;

  // Ends a connection from outside libmicrohttpd's threads: it sees the socket shut and closes
  // the connection itself. Called with ConnectionsLock held, so the connection (and its
  // socket, closed only after the closed notification) is still there.
  static void ShutDown(TConnectionState& pConnection) noexcept {
    if (pConnection.Closing) return;
    pConnection.Closing = true;
    ::shutdown(pConnection.Socket, SHUT_RDWR);
  }

  void SetWaiting(TConnectionState& pConnection, bool pBoWaiting) {
    if (pConnection.Waiting == pBoWaiting) return;
    pConnection.Waiting = pBoWaiting;
    if (pBoWaiting) {
      ++WaitingCount;
    } else {
      --WaitingCount;
    }
    ConnectionsChanged.notify_all();
  }

  // A suspended connection is not read by libmicrohttpd, so a client that closes it during a
  // call shows only on its socket: the peer's end (or an error) with nothing to wait for.
  static bool PeerGone(MHD_socket pSocket) noexcept {
    pollfd watched{pSocket, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR));
  }

  void WatchConnections() {
    std::unique_lock lock(ConnectionsLock);
    while (!WatchdogStop) {
      const TClock::time_point now = TClock::now();
      TClock::time_point next = now + std::chrono::seconds(1);
      std::vector<std::function<void()>> gone;
      for (TConnectionState* connection : Connections) {
        if (connection->Serving != nullptr && connection->Serving->OnClientGone &&
            PeerGone(connection->Socket)) {
          gone.push_back(std::move(connection->Serving->OnClientGone));
          connection->Serving->OnClientGone = nullptr;
        }
        if (!connection->Waiting || connection->Closing) continue;
        if (connection->Deadline <= now) {
          ShutDown(*connection);
        } else {
          next = std::min(next, connection->Deadline);
        }
      }
      if (!gone.empty()) {
        // Outside the lock: a callback may take its own locks (a run's cancel).
        lock.unlock();
        for (const auto& callback : gone) {
          try {
            callback();
          } catch (...) {
          }
        }
        lock.lock();
        continue;
      }
      ConnectionsChanged.wait_until(lock, next);
    }
  }

  static void OnConnection(void* pImpl, MHD_Connection* pConnection, void** pSocketContext,
                           MHD_ConnectionNotificationCode pCode) noexcept {
    auto& impl = *static_cast<TImpl*>(pImpl);
    if (pCode == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* connection = new (std::nothrow) TConnectionState;
      if (connection == nullptr) return;
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(pConnection, MHD_CONNECTION_INFO_CONNECTION_FD);
      connection->Socket = info != nullptr ? info->connect_fd : MHD_INVALID_SOCKET;
      connection->RequestStarted = TClock::now();
      connection->Deadline = connection->RequestStarted + impl.Settings.RequestTimeout;
      const std::lock_guard lock(impl.ConnectionsLock);
      try {
        impl.Connections.insert(connection);
      } catch (...) {
        delete connection;
        return;
      }
      *pSocketContext = connection;
      ++impl.WaitingCount;
      if (impl.WaitingCount > impl.Settings.MaxWaitingConnections) {
        // The oldest connection still without a whole request makes room.
        TConnectionState* oldest = nullptr;
        for (TConnectionState* other : impl.Connections) {
          if (other->Waiting && !other->Closing &&
              (oldest == nullptr || other->RequestStarted < oldest->RequestStarted))
            oldest = other;
        }
        if (oldest != nullptr) ShutDown(*oldest);
      }
      impl.ConnectionsChanged.notify_all();
      return;
    }
    auto* connection = static_cast<TConnectionState*>(*pSocketContext);
    if (connection == nullptr) return;
    const std::lock_guard lock(impl.ConnectionsLock);
    impl.Connections.erase(connection);
    if (connection->Waiting) --impl.WaitingCount;
    delete connection;
    *pSocketContext = nullptr;
    impl.ConnectionsChanged.notify_all();
  }

  static TConnectionState* ConnectionOf(MHD_Connection* pConnection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(pConnection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<TConnectionState*>(info->socket_context) : nullptr;
  }

  // The request line of a request has arrived: its headers are due within RequestTimeout.
  static void* OnRequestLine(void* pImpl, const char* /*pStUri*/,
                             MHD_Connection* pConnection) noexcept {
    auto& impl = *static_cast<TImpl*>(pImpl);
    if (TConnectionState* connection = ConnectionOf(pConnection)) {
      const std::lock_guard lock(impl.ConnectionsLock);
      impl.SetWaiting(*connection, true);
      // The first request's time counts from the connection's start.
      if (!connection->FirstRequest) {
        connection->RequestStarted = TClock::now();
        connection->Deadline = connection->RequestStarted + impl.Settings.RequestTimeout;
      }
      connection->FirstRequest = false;
    }
    return nullptr;
  }

  // The body is due at a minimum rate after the headers' deadline.
  void ExtendForBody(MHD_Connection* pConnection, std::size_t pInLength) {
    TConnectionState* connection = ConnectionOf(pConnection);
    if (connection == nullptr) return;
    const auto bodyTime = std::chrono::milliseconds(
        pInLength * 1000 / std::max<std::size_t>(Settings.MinBodyBytesPerSecond, 1));
    const std::lock_guard lock(ConnectionsLock);
    connection->Deadline = connection->RequestStarted + Settings.RequestTimeout +
                           std::chrono::duration_cast<TClock::duration>(bodyTime);
  }

  // The request is whole: no deadline while it is served; after its answer the connection
  // waits for the next request at most IdleTimeout (or RequestTimeout, if that is longer).
  void SetServed(MHD_Connection* pConnection, bool pBoServed) {
    TConnectionState* connection = ConnectionOf(pConnection);
    if (connection == nullptr) return;
    const std::lock_guard lock(ConnectionsLock);
    SetWaiting(*connection, !pBoServed);
    if (!pBoServed) {
      connection->RequestStarted = TClock::now();
      connection->Deadline = connection->RequestStarted +
                             std::max(Settings.IdleTimeout, Settings.RequestTimeout);
    }
    ConnectionsChanged.notify_all();
  }

  // With client CAs: whether the peer showed a certificate that one of them signed.
  static bool ClientVerified(MHD_Connection* pConnection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(pConnection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    if (info == nullptr || info->tls_session == nullptr) return false;
    unsigned status = 0;
    const auto session = static_cast<gnutls_session_t>(info->tls_session);
    if (gnutls_certificate_verify_peers2(session, &status) != GNUTLS_E_SUCCESS) return false;
    unsigned count = 0;
    return status == 0 && gnutls_certificate_get_peers(session, &count) != nullptr && count > 0;
  }

  MHD_Result Queue(MHD_Connection* pConnection, const THttpResponse& pResponse) {
    MHD_Response* reply = MHD_create_response_from_buffer(
        pResponse.Body.size(), const_cast<char*>(pResponse.Body.data()), MHD_RESPMEM_MUST_COPY);
    if (reply == nullptr) return MHD_NO;
    if (!pResponse.Body.empty() || pResponse.Status != 204)
      MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, pResponse.ContentType.c_str());
    if (pResponse.Close) MHD_add_response_header(reply, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(pConnection, pResponse.Status, reply);
    MHD_destroy_response(reply);
    return queued;
  }

  // Hands the whole request to a thread of its own and suspends the connection until the
  // answer is there, so that a call of minutes holds no thread that moves other connections'
  // bytes. What the handler reads of the connection is copied here, on libmicrohttpd's thread.
  MHD_Result Answer(MHD_Connection* pConnection, const char* pStUrl, const char* pStMethod,
                    TRequestState& pState, bool pBoTooLarge) {
    pState.Answered = true;
    SetServed(pConnection, true);
    TCall call{pConnection, &pState, pStMethod, pStUrl,
               std::string(HeaderOf(pConnection, MHD_HTTP_HEADER_AUTHORIZATION)),
               ClientAddressOf(pConnection), pBoTooLarge, ConnectionOf(pConnection)};
    std::unique_lock lock(ConnectionsLock);
    if (Stopping) {
      // A request on a kept-alive connection after the stop began gets no thread of its own,
      // which the stop could no longer join: it is refused here, and the connection closed.
      lock.unlock();
      pState.Queued = true;
      return Queue(pConnection, THttpResponse{503, "El servidor se está deteniendo", "text/plain",
                                              true});
    }
    MHD_suspend_connection(pConnection);
    if (call.Record != nullptr) call.Record->Serving = &pState;
    JoinFinished();
    ++RunningCalls;
    try {
      // Started under the lock, so the thread finds its own place in Workers assigned.
      const auto worker = Workers.emplace(Workers.end());
      *worker = std::thread([this, worker, call = std::move(call)] { RunHandler(call, worker); });
    } catch (...) {
      if (!Workers.empty() && !Workers.back().joinable()) Workers.pop_back();
      try {
        pState.Response = THttpResponse{503, "Servidor ocupado", "text/plain", true};
      } catch (...) {
      }
      pState.Done = true;
      MHD_resume_connection(pConnection);
      --RunningCalls;
      ConnectionsChanged.notify_all();
    }
    return MHD_YES;
  }

  // Joins the threads of the calls that have ended (each only has to return by now). Called
  // with ConnectionsLock held.
  void JoinFinished() noexcept {
    for (const auto& worker : Finished) {
      if (worker->joinable()) worker->join();
      Workers.erase(worker);
    }
    Finished.clear();
  }

  struct TCall {
    MHD_Connection* Connection;
    TRequestState* State;
    std::string Method;
    std::string Path;
    std::string Authorization;
    std::string ClientAddress;
    bool TooLarge;
    TConnectionState* Record = nullptr;  // the daemon's record of the connection
  };

  void RunHandler(const TCall& pCall, std::list<std::thread>::iterator pWorker) noexcept {
    THttpResponse response;
    try {
      THttpRequest request;
      request.Method = pCall.Method;
      request.Path = pCall.Path;
      request.Authorization = pCall.Authorization;
      request.ClientAddress = pCall.ClientAddress;
      request.Body = pCall.State->Body;
      request.BodyTooLarge = pCall.TooLarge;
      if (pCall.Record != nullptr) {
        request.WhenClientGone = [this, &pCall](std::function<void()> pOnGone) {
          const std::lock_guard lock(ConnectionsLock);
          pCall.State->OnClientGone = std::move(pOnGone);
          ConnectionsChanged.notify_all();
        };
      }
      response = Handler(request);
    } catch (...) {
      response = THttpResponse{500, "Error interno del servidor", "text/plain", true};
    }
    if (pCall.TooLarge) response.Close = true;
    // The daemon and this state live until every running call has ended and its thread is
    // joined (see Stop).
    const std::lock_guard lock(ConnectionsLock);
    try {
      pCall.State->Response = std::move(response);
    } catch (...) {
      pCall.State->Response.reset();
    }
    pCall.State->OnClientGone = nullptr;
    if (pCall.Record != nullptr) pCall.Record->Serving = nullptr;
    pCall.State->Done = true;
    MHD_resume_connection(pCall.Connection);
    --RunningCalls;
    try {
      Finished.push_back(pWorker);
    } catch (...) {
      // Out of memory: Stop joins it with the others.
    }
    ConnectionsChanged.notify_all();
  }

  static MHD_Result OnRequest(void* pImpl, MHD_Connection* pConnection, const char* pStUrl,
                              const char* pStMethod, const char* /*pStVersion*/,
                              const char* pUploadData, std::size_t* pUploadSize,
                              void** pRequestState) noexcept {
    auto& impl = *static_cast<TImpl*>(pImpl);
    try {
      auto* state = static_cast<TRequestState*>(*pRequestState);
      if (state == nullptr) {
        // Headers only so far. Freed by OnCompleted, which libmicrohttpd calls for every
        // request that got a state here.
        state = new TRequestState;
        *pRequestState = state;
        if (impl.VerifyClients && !ClientVerified(pConnection)) {
          state->Answered = state->Queued = true;
          return impl.Queue(pConnection,
                            THttpResponse{403, "Se requiere un certificado de cliente válido",
                                          "text/plain", true});
        }
        const std::string_view length = HeaderOf(pConnection, MHD_HTTP_HEADER_CONTENT_LENGTH);
        std::size_t declared = 0;
        const auto parsed = std::from_chars(length.data(), length.data() + length.size(), declared);
        const bool tooLong = !length.empty() && (parsed.ec == std::errc::result_out_of_range ||
                                                 declared > impl.Settings.MaxRequestBytes);
        if (tooLong) return impl.Answer(pConnection, pStUrl, pStMethod, *state, true);
        impl.ExtendForBody(pConnection, declared);
        return MHD_YES;
      }
      if (state->Answered) {
        // The call is running or done; what else arrives of the body is not read.
        *pUploadSize = 0;
        if (state->Queued) return MHD_YES;
        std::optional<THttpResponse> response;
        {
          const std::lock_guard lock(impl.ConnectionsLock);
          if (!state->Done) return MHD_YES;
          response = std::move(state->Response);
          state->Response.reset();
        }
        // Resumed: the handler's answer is there (none: out of memory in its thread).
        if (!response) return MHD_NO;
        state->Queued = true;
        return impl.Queue(pConnection, *response);
      }
      if (*pUploadSize > 0) {
        const std::size_t size = *pUploadSize;
        *pUploadSize = 0;
        if (state->Body.size() + size > impl.Settings.MaxRequestBytes) {
          state->Body = std::string();
          return impl.Answer(pConnection, pStUrl, pStMethod, *state, true);
        }
        state->Body.append(pUploadData, size);
        return MHD_YES;
      }
      return impl.Answer(pConnection, pStUrl, pStMethod, *state, false);
    } catch (...) {
      // Out of memory: drop the connection rather than let an exception into C code.
      return MHD_NO;
    }
  }

  static void OnCompleted(void* pImpl, MHD_Connection* pConnection, void** pRequestState,
                          MHD_RequestTerminationCode /*pCode*/) noexcept {
    delete static_cast<TRequestState*>(*pRequestState);
    *pRequestState = nullptr;
    static_cast<TImpl*>(pImpl)->SetServed(pConnection, false);
  }
};

THttpDaemon::THttpDaemon(const THttpDaemonSettings& pSettings, THttpHandler pHandler)
    : FImpl(std::make_unique<TImpl>()) {
  FImpl->Settings = pSettings;
  FImpl->Handler = std::move(pHandler);
  const std::string where = pSettings.Host + ":" + std::to_string(pSettings.Port);
  const auto refuse = [&where](const std::string& pStWhy) {
    return Exception("Error al iniciar el servidor HTTP en " + where + ": " + pStWhy);
  };
  TListenAddress listen = ResolveListenAddress(pSettings);
  // Turbo mode: without it libmicrohttpd 0.9.75 held each answer of a resumed connection for
  // some milliseconds (a call took 3 ms instead of 0.3 on loopback).
  unsigned flags =
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC | MHD_USE_TURBO;
  if (listen.IsIPv6) flags |= MHD_USE_IPv6;
  const unsigned threads =
      pSettings.Threads != 0 ? pSettings.Threads
                             : std::max(2u, std::thread::hardware_concurrency());
  std::vector<MHD_OptionItem> options{
      {MHD_OPTION_SOCK_ADDR, 0, &listen.Address},
      {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(threads), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(pSettings.MaxConnections), nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT,
       static_cast<intptr_t>(pSettings.MaxConnectionsPerAddress), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(pSettings.IdleTimeout.count()),
       nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(pSettings.ConnectionMemoryBytes),
       nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&TImpl::OnCompleted), FImpl.get()},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&TImpl::OnConnection),
       FImpl.get()},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&TImpl::OnRequestLine),
       FImpl.get()}};
  // The key and certificates live until the daemon is started, which reads them.
  std::optional<std::string> certificate;
  std::optional<std::string> key;
  std::optional<std::string> clientCa;
  if (!pSettings.TlsCertFile.empty() || !pSettings.TlsKeyFile.empty()) {
    certificate = ReadFileContent(pSettings.TlsCertFile);
    key = ReadFileContent(pSettings.TlsKeyFile);
    if (!certificate || !key)
      throw refuse("no se pudo leer el certificado o la clave TLS (" + pSettings.TlsCertFile +
                   ", " + pSettings.TlsKeyFile + ")");
    flags |= MHD_USE_TLS;
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, certificate->data()});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, key->data()});
    if (!pSettings.TlsClientCaFile.empty()) {
      clientCa = ReadFileContent(pSettings.TlsClientCaFile);
      if (!clientCa)
        throw refuse("no se pudo leer la CA de clientes TLS (" + pSettings.TlsClientCaFile + ")");
      options.push_back({MHD_OPTION_HTTPS_MEM_TRUST, 0, clientCa->data()});
      FImpl->VerifyClients = true;
    }
  } else if (!pSettings.TlsClientCaFile.empty()) {
    throw refuse("la CA de clientes TLS necesita el certificado y la clave del servidor");
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  FImpl->Watchdog = std::thread([impl = FImpl.get()] { impl->WatchConnections(); });
  errno = 0;
  FImpl->Daemon = MHD_start_daemon(flags, pSettings.Port, nullptr, nullptr, &TImpl::OnRequest,
                                   FImpl.get(), MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
  if (FImpl->Daemon == nullptr) {
    const int error = errno;
    StopWatchdog();
    throw refuse(error != 0 ? std::strerror(error) : "libmicrohttpd no pudo escuchar");
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(FImpl->Daemon, MHD_DAEMON_INFO_BIND_PORT);
  FImpl->Port = info != nullptr ? info->port : pSettings.Port;
}

void THttpDaemon::StopWatchdog() noexcept {
  {
    const std::lock_guard lock(FImpl->ConnectionsLock);
    FImpl->WatchdogStop = true;
    FImpl->ConnectionsChanged.notify_all();
  }
  if (FImpl->Watchdog.joinable()) FImpl->Watchdog.join();
}

THttpDaemon::~THttpDaemon() { Stop(); }

uint16_t THttpDaemon::Port() const noexcept { return FImpl->Port; }

void THttpDaemon::Quiesce() noexcept {
  const std::lock_guard lock(FImpl->Lock);
  if (FImpl->Daemon == nullptr || FImpl->QuiescedSocket != MHD_INVALID_SOCKET) return;
  FImpl->QuiescedSocket = MHD_quiesce_daemon(FImpl->Daemon);
  // libmicrohttpd stops accepting but the socket still listens, so the system would queue new
  // connections that nobody answers; shutting it down makes them refused at once. It is
  // closed only after the daemon stops, as libmicrohttpd asks.
  if (FImpl->QuiescedSocket != MHD_INVALID_SOCKET) ::shutdown(FImpl->QuiescedSocket, SHUT_RDWR);
}

std::size_t THttpDaemon::WaitingConnections() const noexcept {
  const std::lock_guard lock(FImpl->ConnectionsLock);
  return FImpl->WaitingCount;
}

bool THttpDaemon::WaitForWaitingConnections(std::size_t pInCount,
                                            std::chrono::milliseconds pTimeout) const {
  std::unique_lock lock(FImpl->ConnectionsLock);
  return FImpl->ConnectionsChanged.wait_for(lock, pTimeout,
                                            [&] { return FImpl->WaitingCount == pInCount; });
}

void THttpDaemon::Stop() noexcept {
  const std::lock_guard lock(FImpl->Lock);
  if (FImpl->Daemon == nullptr) return;
  {
    // libmicrohttpd stops only without suspended connections: every running call resumes its
    // own when it ends.
    std::unique_lock connections(FImpl->ConnectionsLock);
    FImpl->Stopping = true;
    FImpl->ConnectionsChanged.wait(connections, [this] { return FImpl->RunningCalls == 0; });
    FImpl->JoinFinished();
    for (std::thread& worker : FImpl->Workers) {
      if (worker.joinable()) worker.join();
    }
    FImpl->Workers.clear();
    // Their answers go out before the connections close (a client that does not read them
    // gets a few seconds).
    FImpl->ConnectionsChanged.wait_for(connections, std::chrono::seconds(5), [this] {
      return FImpl->WaitingCount == FImpl->Connections.size();
    });
  }
  MHD_stop_daemon(FImpl->Daemon);
  StopWatchdog();
  FImpl->Daemon = nullptr;
  if (FImpl->QuiescedSocket != MHD_INVALID_SOCKET) {
    ::close(FImpl->QuiescedSocket);
    FImpl->QuiescedSocket = MHD_INVALID_SOCKET;
  }
}

}  // namespace velora
