/*
 * Serves HTTP by turning libmicrohttpd's C callbacks into one call of a C++ handler per request.
 * OnRequest is entered several times for a request: first with the headers, then with each piece
 * of the body, and last with no data, when Answer calls the handler and queues its response. A
 * TRequestState carries the body between these calls until OnCompleted frees it. Connection
 * threads share the TImpl, whose count of open requests lets Stop give pending answers time to go
 * out. Quiesce may come before Stop, to turn new connections away while open ones are served.
 */
#include <velora/server/rpc/http_daemon.h>

#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>

namespace velora {
namespace {

// What one request gathers between libmicrohttpd's calls of the handler.
struct TRequestState {
  std::string Body;
  // Set before the handler runs, so that later calls for the same request discard their data and
  // do not run it again.
  bool Answered = false;
};

// Gives an empty string when the address is unknown or cannot be converted. NI_NUMERICHOST keeps
// it to digits, with no name lookup to delay the request.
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

// The view points into libmicrohttpd's memory for the request and must not be kept beyond it. An
// absent header and an empty one look the same to the caller.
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

// libmicrohttpd keeps a bare pointer to this object from the start of the daemon until it stops,
// so it lives on the heap at a fixed address.
struct THttpDaemon::TImpl {
  THttpDaemonSettings Settings;
  THttpHandler Handler;
  std::mutex Lock;  // orders Quiesce and Stop
  MHD_Daemon* Daemon = nullptr;
  MHD_socket QuiescedSocket = MHD_INVALID_SOCKET;
  uint16_t Port = 0;
  // Requests begun and not yet completed (their answer not yet sent): a stop waits for them,
  // so that a call that has just returned still gets its answer to the client.
  std::mutex OpenLock;
  std::condition_variable OpenDone;
  int OpenRequests = 0;

  // Runs on the connection's thread with no lock held, so handlers may overlap. The request holds
  // views into the state, the connection and the local clientAddress, valid only during the
  // handler's call.
  MHD_Result Answer(MHD_Connection* pConnection, const char* pStUrl, const char* pStMethod,
                    TRequestState& pState, bool pBoTooLarge) {
    pState.Answered = true;
    const std::string clientAddress = ClientAddressOf(pConnection);
    THttpRequest request;
    request.Method = pStMethod;
    request.Path = pStUrl;
    request.Authorization = HeaderOf(pConnection, MHD_HTTP_HEADER_AUTHORIZATION);
    request.ClientAddress = clientAddress;
    request.Body = pState.Body;
    request.BodyTooLarge = pBoTooLarge;
    THttpResponse response;
    try {
      response = Handler(request);
    } catch (...) {
      // An exception must not reach the C library, so it becomes a 500 that also closes the
      // connection.
      response = THttpResponse{500, "Error interno del servidor", "text/plain", true};
    }
    // The rest of the body stays unread, so the connection cannot carry another request.
    if (pBoTooLarge) response.Close = true;
    // The response is a local that is gone before the bytes are sent, hence the copy.
    MHD_Response* reply = MHD_create_response_from_buffer(
        response.Body.size(), response.Body.data(), MHD_RESPMEM_MUST_COPY);
    if (reply == nullptr) return MHD_NO;
    if (!response.Body.empty() || response.Status != 204)
      MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.ContentType.c_str());
    if (response.Close) MHD_add_response_header(reply, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(pConnection, response.Status, reply);
    // Drops this function's reference; a queued reply is kept alive by libmicrohttpd until it is
    // sent.
    MHD_destroy_response(reply);
    return queued;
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
        {
          // Counted once the state is attached, because OnCompleted counts down just for requests
          // that have one.
          const std::lock_guard open(impl.OpenLock);
          ++impl.OpenRequests;
        }
        const std::string_view length = HeaderOf(pConnection, MHD_HTTP_HEADER_CONTENT_LENGTH);
        std::size_t declared = 0;
        const auto parsed = std::from_chars(length.data(), length.data() + length.size(), declared);
        // With the limit at 8388608, a Content-Length of 9000000 is answered before any of the
        // body is taken. A number too big for size_t leaves declared at 0, so it needs the test of
        // its own. A body without the header, such as a chunked one, is caught by the running
        // count below.
        const bool tooLong = !length.empty() && (parsed.ec == std::errc::result_out_of_range ||
                                                 declared > impl.Settings.MaxRequestBytes);
        if (tooLong) return impl.Answer(pConnection, pStUrl, pStMethod, *state, true);
        return MHD_YES;
      }
      // Setting the size to 0 reports the data as consumed; what arrives after the answer is
      // dropped.
      if (state->Answered) {
        *pUploadSize = 0;
        return MHD_YES;
      }
      if (*pUploadSize > 0) {
        const std::size_t size = *pUploadSize;
        *pUploadSize = 0;
        // Tested before appending, so the stored body never passes the limit: with a limit of 100
        // and 90 bytes held, a piece of 10 is kept and one of 20 refused. The body gathered so far
        // is released before the handler is called.
        if (state->Body.size() + size > impl.Settings.MaxRequestBytes) {
          state->Body = std::string();
          return impl.Answer(pConnection, pStUrl, pStMethod, *state, true);
        }
        state->Body.append(pUploadData, size);
        return MHD_YES;
      }
      // No data on a later call means that the body is complete.
      return impl.Answer(pConnection, pStUrl, pStMethod, *state, false);
    } catch (...) {
      // Out of memory: drop the connection rather than let an exception into C code.
      return MHD_NO;
    }
  }

  static void OnCompleted(void* pImpl, MHD_Connection* /*pConnection*/, void** pRequestState,
                          MHD_RequestTerminationCode /*pCode*/) noexcept {
    // There is no state when the request ended before OnRequest could attach one, so there is
    // nothing to free or count down.
    if (*pRequestState == nullptr) return;
    delete static_cast<TRequestState*>(*pRequestState);
    *pRequestState = nullptr;
    auto& impl = *static_cast<TImpl*>(pImpl);
    {
      const std::lock_guard open(impl.OpenLock);
      --impl.OpenRequests;
    }
    impl.OpenDone.notify_all();
  }
};

// Builds the whole option list before starting, since requests may arrive as soon as
// MHD_start_daemon runs. If anything throws, no daemon is left running, and FImpl is released with
// the half-built object.
THttpDaemon::THttpDaemon(const THttpDaemonSettings& pSettings, THttpHandler pHandler)
    : FImpl(std::make_unique<TImpl>()) {
  FImpl->Settings = pSettings;
  FImpl->Handler = std::move(pHandler);
  const std::string where = pSettings.Host + ":" + std::to_string(pSettings.Port);
  const auto refuse = [&where](const std::string& pStWhy) {
    return Exception("Error al iniciar el servidor HTTP en " + where + ": " + pStWhy);
  };
  TListenAddress listen = ResolveListenAddress(pSettings);
  // MHD_USE_ITC is what allows MHD_quiesce_daemon to work with internal threads.
  unsigned flags =
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC;
  if (listen.IsIPv6) flags |= MHD_USE_IPv6;
  // The items hold pointers to listen and FImpl, not copies, so listen must stay in scope until
  // the daemon has started.
  std::vector<MHD_OptionItem> options{
      {MHD_OPTION_SOCK_ADDR, 0, &listen.Address},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(pSettings.MaxConnections), nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT,
       static_cast<intptr_t>(pSettings.MaxConnectionsPerAddress), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(pSettings.IdleTimeout.count()),
       nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(pSettings.ConnectionMemoryBytes),
       nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&TImpl::OnCompleted), FImpl.get()}};
  // The key and certificate live until the daemon is started, which reads them.
  std::optional<std::string> certificate;
  std::optional<std::string> key;
  // One path alone is enough to enter here; plain HTTP is served only when both are empty.
  if (!pSettings.TlsCertFile.empty() || !pSettings.TlsKeyFile.empty()) {
    certificate = ReadFileContent(pSettings.TlsCertFile);
    key = ReadFileContent(pSettings.TlsKeyFile);
    if (!certificate || !key)
      throw refuse("no se pudo leer el certificado o la clave TLS (" + pSettings.TlsCertFile +
                   ", " + pSettings.TlsKeyFile + ")");
    flags |= MHD_USE_TLS;
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, certificate->data()});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, key->data()});
  }
  // Ends the array for libmicrohttpd, so further options have to be added above it.
  options.push_back({MHD_OPTION_END, 0, nullptr});
  // Cleared so that an error left by an earlier call is not reported as the reason for a failed
  // start.
  errno = 0;
  FImpl->Daemon = MHD_start_daemon(flags, pSettings.Port, nullptr, nullptr, &TImpl::OnRequest,
                                   FImpl.get(), MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
  if (FImpl->Daemon == nullptr) {
    const int error = errno;
    throw refuse(error != 0 ? std::strerror(error) : "libmicrohttpd no pudo escuchar");
  }
  // With port 0 the system picks one, and only the running daemon knows which.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(FImpl->Daemon, MHD_DAEMON_INFO_BIND_PORT);
  FImpl->Port = info != nullptr ? info->port : pSettings.Port;
}

// The daemon's threads use *FImpl, so they must have ended before it is destroyed.
THttpDaemon::~THttpDaemon() { Stop(); }

uint16_t THttpDaemon::Port() const noexcept { return FImpl->Port; }

void THttpDaemon::Quiesce() noexcept {
  const std::lock_guard lock(FImpl->Lock);
  // A second call does nothing, as the socket is already held here.
  if (FImpl->Daemon == nullptr || FImpl->QuiescedSocket != MHD_INVALID_SOCKET) return;
  FImpl->QuiescedSocket = MHD_quiesce_daemon(FImpl->Daemon);
  // libmicrohttpd stops accepting but the socket still listens, so the system would queue new
  // connections that nobody answers; shutting it down makes them refused at once. It is
  // closed only after the daemon stops, as libmicrohttpd asks.
  if (FImpl->QuiescedSocket != MHD_INVALID_SOCKET) ::shutdown(FImpl->QuiescedSocket, SHUT_RDWR);
}

// Repeated calls are harmless: the first clears Daemon. It must not be called from a handler,
// which would wait for its own request and then for its own thread.
void THttpDaemon::Stop() noexcept {
  const std::lock_guard lock(FImpl->Lock);
  if (FImpl->Daemon == nullptr) return;
  {
    // Answers still on their way out go first (bounded: a client that reads nothing must not
    // hold the stop).
    std::unique_lock open(FImpl->OpenLock);
    // After five seconds the stop goes ahead, yet MHD_stop_daemon still joins the connection
    // threads, so a longer handler is waited for there.
    FImpl->OpenDone.wait_for(open, std::chrono::seconds(5),
                             [this] { return FImpl->OpenRequests == 0; });
  }
  MHD_stop_daemon(FImpl->Daemon);
  FImpl->Daemon = nullptr;
  // After a quiesce the listening socket belongs to this object; otherwise libmicrohttpd closes it
  // itself.
  if (FImpl->QuiescedSocket != MHD_INVALID_SOCKET) {
    ::close(FImpl->QuiescedSocket);
    FImpl->QuiescedSocket = MHD_INVALID_SOCKET;
  }
}

}  // namespace velora
