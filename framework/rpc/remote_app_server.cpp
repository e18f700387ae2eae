/*
 * Carries application-server calls as JSON-RPC requests over one HTTP client and turns replies
 * back into values or exceptions. The address is first parsed into a request URL and a host:port
 * label for messages. SignIn, DoInvoke and GetPacket take the same mutex and go through Call,
 * which numbers the request, picks its deadline and sorts failures. The token SignIn stores goes
 * with later requests, up to the sign-out the destructor sends. Lack of an answer becomes
 * EAppServerUnreachable; a refusal or unusable answer becomes EAppServerError.
 */
#include <velora/framework/rpc/remote_app_server.h>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include <velora/framework/rpc/http_client.h>
#include <velora/protocol/json_rpc.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

namespace velora {
namespace {

using nlohmann::json;

// A sign-out that gets no answer in this time is left to the server's session expiry.
constexpr std::chrono::milliseconds kSignOutTimeout{2000};

struct TUrlDeleter {
  void operator()(CURLU* pUrl) const noexcept { curl_url_cleanup(pUrl); }
};

// One part of a parsed URL; std::nullopt when the URL has none.
std::optional<std::string> UrlPart(CURLU* pUrl, CURLUPart pPart, unsigned pInFlags = 0) {
  char* text = nullptr;
  // libcurl reports a part the URL lacks as an error code, so an absent user or port ends here as
  // nullopt.
  if (curl_url_get(pUrl, pPart, &text, pInFlags) != CURLUE_OK || text == nullptr)
    return std::nullopt;
  std::string part(text);
  // The text was allocated by libcurl and must go back through curl_free, after the copy is made.
  curl_free(text);
  return part;
}

struct TServerAddress {
  std::string Url;
  std::string Name;  // host:port, for messages
};

TServerAddress ParseServerAddress(std::string_view pStAddress) {
  const auto refuse = [](std::string_view pStWhy) {
    return EAppServerUnreachable("Dirección del servidor de aplicaciones inválida: " +
                                 std::string(pStWhy));
  };
  const std::string address(Trim(pStAddress));
  if (address.empty()) throw refuse("está vacía");
  const bool isUrl = address.find("://") != std::string::npos;
  std::unique_ptr<CURLU, TUrlDeleter> url(curl_url());
  if (!url) throw std::bad_alloc();
  // The scheme is put in front before parsing so that "host:9000" reads as host and port, not as a
  // scheme named "host".
  const std::string text = isUrl ? address : "http://" + address;
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    throw refuse("no es host, host:puerto ni un URL http:// o https://");
  const auto scheme = UrlPart(url.get(), CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https"))
    throw refuse("solo se admiten http:// y https://");
  if (UrlPart(url.get(), CURLUPART_USER) || UrlPart(url.get(), CURLUPART_PASSWORD))
    throw refuse("no debe llevar usuario ni contraseña");
  if (!isUrl && !UrlPart(url.get(), CURLUPART_PORT))
    curl_url_set(url.get(), CURLUPART_PORT, std::to_string(kDefaultRpcPort).c_str(), 0);
  if (UrlPart(url.get(), CURLUPART_PATH).value_or("/") == "/")
    curl_url_set(url.get(), CURLUPART_PATH, kRpcPath, 0);
  TServerAddress server;
  // Read only after the port and path are filled in, because libcurl assembles the URL from the
  // parts as they stand now.
  server.Url = UrlPart(url.get(), CURLUPART_URL).value_or(text);
  server.Name = UrlPart(url.get(), CURLUPART_HOST).value_or(address) + ":" +
                UrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  return server;
}

// A token goes into a header line: printable ASCII only, so no answer can add headers.
bool IsValidToken(const std::string& pStToken) noexcept {
  return !pStToken.empty() && pStToken.size() <= 4096 &&
         std::all_of(pStToken.begin(), pStToken.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

class TRemoteAppServer final : public IAppServer {
 public:
  TRemoteAppServer(TServerAddress pAddress, const TRpcClientSettings& pSettings)
      : FServer(std::move(pAddress)),
        FSettings(pSettings),
        FClient(FServer.Url, THttpClientOptions{pSettings.ConnectTimeout, pSettings.CaFile,
                                                pSettings.MaxReplyBytes}) {}

  // Takes no lock, so no other thread may still be in a call. With the default 30000 ms
  // CallTimeout the sign-out waits at most 2000 ms; a CallTimeout of 500 ms shortens it to 500.
  // Exceptions are swallowed because one leaving a destructor would end the program.
  ~TRemoteAppServer() override {
    if (FToken.empty()) return;
    // Best effort: the server frees the session now instead of at its expiry.
    try {
      FClient.Post(EncodeRequest(kRpcSignOut, json(), std::nullopt), FToken,
                   std::min(kSignOutTimeout, FSettings.CallTimeout));
    } catch (...) {
    }
  }

  void SignIn(const std::string& pStUser, const std::string& pStPassword) override {
    const std::lock_guard lock(FLock);
    const json result = Call(kRpcSignIn, SignInParams(pStUser, pStPassword));
    if (!result.is_string() || !IsValidToken(result.get_ref<const std::string&>()))
      throw Malformed(kRpcSignIn, "la sesión no es un texto válido");
    // Assigned only after the checks pass, so a failed sign-in keeps the earlier token, if there
    // was one.
    FToken = result.get<std::string>();
  }

  Variant DoInvoke(std::string_view pStMethod, std::vector<Variant>& pArgs,
                   TCallLength pLength) override {
    const std::lock_guard lock(FLock);
    const json result = Call(pStMethod, ArgsToJson(pArgs), pLength);
    TMethodResult answer;
    try {
      answer = ReadMethodResult(result);
    } catch (const EConvertError& e) {
      throw Malformed(pStMethod, e.Message());
    }
    // Arguments come back by position, so a different count could not be matched to the caller's;
    // pArgs is replaced only after this check.
    if (answer.Args.size() != pArgs.size())
      throw Malformed(pStMethod, "devolvió " + std::to_string(answer.Args.size()) +
                                     " argumentos en lugar de " + std::to_string(pArgs.size()));
    pArgs = std::move(answer.Args);
    return std::move(answer.Result);
  }

  std::string GetPacket(std::string_view pStProvider, std::string_view pStCommandText,
                        const std::vector<TProviderParam>& pParams,
                        const TPacketRequest& pRequest = {}) override {
    const std::lock_guard lock(FLock);
    // Not const, so that the packet's text, which can be very large, is moved out instead of
    // copied.
    json result =
        Call(kRpcGetPacket, PacketParams(pStProvider, pStCommandText, pParams, pRequest));
    if (!result.is_string()) throw Malformed(kRpcGetPacket, "el paquete no es un texto");
    return std::move(result.get_ref<std::string&>());
  }

 private:
  // Callers must hold FLock: the id counter, the token and the HTTP client are all used here
  // without further locking. The order of checks matters: a transport failure leaves no body to
  // decode, then the server's own error is raised, and the HTTP status is consulted only when the
  // body is not a valid response.
  json Call(std::string_view pStMethod, json pParams, TCallLength pLength = TCallLength::Ordinary) {
    // Incremented before use, so the first request carries id 1; the reply is decoded against the
    // same id.
    const int64_t id = ++FLastId;
    const auto timeout =
        pLength == TCallLength::Long ? FSettings.LongCallTimeout : FSettings.CallTimeout;
    const THttpReply reply =
        FClient.Post(EncodeRequest(pStMethod, std::move(pParams), id), FToken, timeout);
    if (!reply.Failure.empty()) {
      std::string message = "El servidor de aplicaciones " + FServer.Name + " no respondió a " +
                            std::string(pStMethod);
      if (reply.TimedOut) message += " en " + std::to_string(timeout.count()) + " ms";
      throw EAppServerUnreachable(message + ": " + reply.Failure);
    }
    TRpcResponse response = DecodeResponse(reply.Body, id);
    if (response.Error) throw EAppServerError(response.Error->Code, response.Error->Message);
    if (!response.Malformed.empty()) {
      // A proxy in front of the server answers these when the server is down.
      if (reply.Status == 502 || reply.Status == 503 || reply.Status == 504)
        throw EAppServerUnreachable("El servidor de aplicaciones " + FServer.Name +
                                    " no respondió a " + std::string(pStMethod) + ": HTTP " +
                                    std::to_string(reply.Status));
      throw Malformed(pStMethod,
                      "HTTP " + std::to_string(reply.Status) + ", " + response.Malformed);
    }
    return std::move(response.Result);
  }

  // Returns the exception instead of throwing it, so that each caller's throw is visible where the
  // flow ends.
  EAppServerError Malformed(std::string_view pStMethod, const std::string& pStWhy) const {
    return EAppServerError(kErrInternal, "Respuesta inválida del servidor de aplicaciones " +
                                             FServer.Name + " a " + std::string(pStMethod) + ": " +
                                             pStWhy);
  }

  // Must stay declared before FClient: members are initialized in declaration order, and the
  // client is built from FServer.Url.
  const TServerAddress FServer;
  const TRpcClientSettings FSettings;
  std::mutex FLock;
  THttpClient FClient;
  std::string FToken;
  int64_t FLastId = 0;
};

}  // namespace

void ApplyRpcClientSettings(TSettingsApply& pApply, TRpcClientSettings& pSettings) {
  pApply.Milliseconds("CallTimeoutMs", pSettings.CallTimeout);
  pApply.Milliseconds("LongCallTimeoutMs", pSettings.LongCallTimeout);
  pApply.Milliseconds("ConnectTimeoutMs", pSettings.ConnectTimeout);
  pApply.Whole("MaxReplyBytes", pSettings.MaxReplyBytes, 1, 1LL << 40);
  pApply.Text("CaFile", pSettings.CaFile);
}

TRpcClientSettings TRpcClientSettings::Load(const TSettingsSources& pSources) {
  TRpcClientSettings settings;
  // Both layers write into the same settings, so their order is their precedence: with CallTimeout
  // at 30000 by default, 10000 in the environment and 5000 in the options, the result is 5000.
  for (const TSettingsLayer& layer : {EnvironmentSettingsLayer(pSources.Environment),
                                      OptionSettingsLayer(pSources.Options)}) {
    TSettingsApply rpc(layer, "Rpc");
    ApplyRpcClientSettings(rpc, settings);
  }
  return settings;
}

std::unique_ptr<IAppServer> MakeRemoteAppServer(std::string_view pStAddress,
                                                const TRpcClientSettings& pSettings) {
  // The address is parsed before the object is built, so a refused one raises without creating an
  // HTTP client.
  return std::make_unique<TRemoteAppServer>(ParseServerAddress(pStAddress), pSettings);
}

}  // namespace velora
