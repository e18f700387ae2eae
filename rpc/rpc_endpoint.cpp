/*
 * Screens each HTTP request, counts it as running and passes its body to AnswerRpcBody, whose text
 * becomes a 200 answer, or a 204 when there is none. Handler threads and Stop share FRunning and
 * FStopping under FLock, and FCallEnded wakes Stop as calls end. Stop sets the flag first, then
 * refuses connections, waits for the count to reach zero and only then stops the daemon.
 */
#include <velora/rpc/rpc_endpoint.h>

#include <string>
#include <string_view>
#include <utility>

#include <velora/protocol/call_client.h>
#include <velora/rpc/rpc_dispatch.h>

namespace velora {
namespace {

THttpResponse ErrorAnswer(unsigned pInStatus, int pInCode, std::string pStMessage) {
  THttpResponse response;
  response.Status = pInStatus;
  response.Body =
      EncodeJson(MakeErrorResponse(nlohmann::json(), TRpcError{pInCode, std::move(pStMessage)}));
  return response;
}

std::string_view BearerToken(std::string_view pStAuthorization) {
  constexpr std::string_view kScheme = "Bearer ";
  // substr clamps to the text's length, so a short or absent header just fails the comparison and
  // gives an empty token; "Bearer abc" gives "abc". The result is a view into the request's own
  // header.
  if (pStAuthorization.substr(0, kScheme.size()) != kScheme) return std::string_view();
  return pStAuthorization.substr(kScheme.size());
}

}  // namespace

TRpcEndpoint::TRpcEndpoint(IAppServerHost& pHost, const TRpcEndpointSettings& pSettings)
    : FHost(pHost), FSettings(pSettings) {
  // Created last because it listens at once: Handle may run on another thread before this
  // constructor returns, and needs the other members ready.
  FDaemon = std::make_unique<THttpDaemon>(
      pSettings.Http, [this](const THttpRequest& pRequest) { return Handle(pRequest); });
}

TRpcEndpoint::~TRpcEndpoint() {
  Stop(FSettings.StopGrace);
  FDaemon.reset();
}

uint16_t TRpcEndpoint::Port() const noexcept { return FDaemon->Port(); }

bool TRpcEndpoint::Stop(std::chrono::milliseconds pGrace) {
  {
    const std::lock_guard lock(FLock);
    FStopping = true;
  }
  FDaemon->Quiesce();
  std::unique_lock lock(FLock);
  if (!FCallEnded.wait_for(lock, pGrace, [this] { return FRunning == 0; })) return false;
  // Requests on open connections still take FLock to be answered 503, and the daemon's Stop waits
  // for them, so holding the lock here would deadlock.
  lock.unlock();
  FDaemon->Stop();
  return true;
}

bool TRpcEndpoint::Stopping() {
  const std::lock_guard lock(FLock);
  return FStopping;
}

THttpResponse TRpcEndpoint::Handle(const THttpRequest& pRequest) {
  if (pRequest.Path != kRpcPath)
    return ErrorAnswer(404, kErrInvalidRequest,
                       "Solicitud inválida: la ruta es " + std::string(kRpcPath));
  if (pRequest.Method != "POST")
    return ErrorAnswer(405, kErrInvalidRequest, "Solicitud inválida: se espera POST");
  if (pRequest.BodyTooLarge)
    return ErrorAnswer(413, kErrInvalidRequest,
                       "Solicitud inválida: mayor que " +
                           std::to_string(FSettings.Http.MaxRequestBytes) + " bytes");
  {
    const std::lock_guard lock(FLock);
    // The flag is tested and the count raised under one lock, so a call is either counted before
    // Stop begins waiting or turned away.
    if (FStopping) {
      THttpResponse response =
          ErrorAnswer(503, kErrNotAvailable, "El servidor de aplicaciones se está deteniendo");
      response.Close = true;
      return response;
    }
    ++FRunning;
  }
  // Ends the count of this call on every path, exceptions included.
  struct TCallEnd {
    TRpcEndpoint& Endpoint;
    ~TCallEnd() {
      const std::lock_guard lock(Endpoint.FLock);
      --Endpoint.FRunning;
      Endpoint.FCallEnded.notify_all();
    }
  } callEnd{*this};
  const TRpcCaller caller{BearerToken(pRequest.Authorization), pRequest.ClientAddress};
  // The host's methods may ask to hear when this call's client goes away.
  const TCallClientScope client(pRequest.WhenClientGone);
  std::optional<std::string> answer = AnswerRpcBody(FHost, pRequest.Body, caller, FSettings.Limits);
  THttpResponse response;
  if (answer) {
    response.Body = std::move(*answer);
  } else {
    response.Status = 204;
  }
  return response;
}

}  // namespace velora
