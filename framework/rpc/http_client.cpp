#include <velora/framework/rpc/http_client.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include <velora/platform/exceptions.h>

namespace velora {
namespace {

// libcurl's global state, set up once before the first handle; left to the process's end
// (cleaning it up while another thread may still use a handle would be unsafe).
void EnsureCurlGlobal() {
  static const CURLcode kInit = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (kInit != CURLE_OK)
    throw Exception(std::string("Error al iniciar libcurl: ") + curl_easy_strerror(kInit));
}

struct TEasyDeleter {
  void operator()(CURL* pHandle) const noexcept { curl_easy_cleanup(pHandle); }
};
struct TListDeleter {
  void operator()(curl_slist* pList) const noexcept { curl_slist_free_all(pList); }
};
using TEasyHandle = std::unique_ptr<CURL, TEasyDeleter>;
using THeaderList = std::unique_ptr<curl_slist, TListDeleter>;

struct TReplyBody {
  std::string Text;
  std::size_t MaxBytes = 0;
  bool TooLarge = false;
};

std::size_t AppendBody(char* pData, std::size_t pInSize, std::size_t pInCount, void* pTarget) {
  auto* body = static_cast<TReplyBody*>(pTarget);
  const std::size_t bytes = pInSize * pInCount;
  // A body without a length announced is counted as it arrives; a short count ends the
  // transfer.
  if (bytes > body->MaxBytes - body->Text.size()) {
    body->TooLarge = true;
    return 0;
  }
  body->Text.append(pData, bytes);
  return bytes;
}

// Reads "Retry-After: <seconds>" among the answer's headers (the date form is not used here).
std::size_t ReadRetryAfter(char* pData, std::size_t pInSize, std::size_t pInCount, void* pTarget) {
  const std::string_view line(pData, pInSize * pInCount);
  constexpr std::string_view kName = "retry-after:";
  if (line.size() > kName.size()) {
    bool same = true;
    for (std::size_t i = 0; i < kName.size() && same; ++i) {
      same = kName[i] == static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    }
    long seconds = -1;
    if (same && std::sscanf(std::string(line.substr(kName.size())).c_str(), "%ld", &seconds) == 1 &&
        seconds >= 0) {
      *static_cast<std::chrono::seconds*>(pTarget) = std::chrono::seconds(seconds);
    }
  }
  return pInSize * pInCount;
}

// The body of the POST being sent, and how much of it has gone out.
struct TUpload {
  std::string_view Data;
  std::size_t Sent = 0;
};

std::size_t ReadBody(char* pBuffer, std::size_t pInSize, std::size_t pInCount, void* pSource) {
  auto* upload = static_cast<TUpload*>(pSource);
  const std::size_t count = std::min(pInSize * pInCount, upload->Data.size() - upload->Sent);
  std::memcpy(pBuffer, upload->Data.data() + upload->Sent, count);
  upload->Sent += count;
  return count;
}

void Append(THeaderList& pList, const std::string& pStHeader) {
  curl_slist* longer = curl_slist_append(pList.get(), pStHeader.c_str());
  if (longer == nullptr) throw std::bad_alloc();
  static_cast<void>(pList.release());
  pList.reset(longer);
}

}  // namespace

struct THttpClient::TImpl {
  std::string Url;
  TEasyHandle Handle;
  char ErrorText[CURL_ERROR_SIZE] = {};
  TReplyBody Body;
};

THttpClient::THttpClient(std::string pStUrl, const THttpClientOptions& pOptions)
    : FImpl(std::make_unique<TImpl>()) {
  EnsureCurlGlobal();
  FImpl->Url = std::move(pStUrl);
  FImpl->Handle.reset(curl_easy_init());
  if (!FImpl->Handle) throw Exception("Error al iniciar libcurl: no se pudo crear la conexión");
  CURL* h = FImpl->Handle.get();
  curl_easy_setopt(h, CURLOPT_URL, FImpl->Url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Many threads each own a client: no signal may be used to time out name resolution.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(pOptions.ConnectTimeout.count()));
  // A peer that vanishes without closing (a host that died) is noticed within about a
  // minute even during a call whose deadline is hours away.
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 10L);
  curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!pOptions.CaFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, pOptions.CaFile.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, FImpl->ErrorText);
  FImpl->Body.MaxBytes = pOptions.MaxReplyBytes;
  // A reply that announces a larger body is refused before any of it is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(pOptions.MaxReplyBytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &FImpl->Body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &ReadRetryAfter);
  // A POST's body is read through this function, and libcurl is given no way to rewind it:
  // when a kept-alive connection dies under a request whose body has gone out, libcurl would
  // send the request again on a new connection, and now fails it instead
  // (CURLE_SEND_FAIL_REWIND). A body that never went out is still sent, on the new connection.
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadBody);
}

THttpClient::~THttpClient() = default;

THttpReply THttpClient::Post(std::string_view pStBody, std::string_view pStBearerToken,
                             std::chrono::milliseconds pTimeout) {
  return Request("POST", "", pStBody, pStBearerToken, pTimeout);
}

THttpReply THttpClient::Request(std::string_view pStMethod, std::string_view pStPath,
                                std::string_view pStBody, std::string_view pStBearerToken,
                                std::chrono::milliseconds pTimeout,
                                const std::vector<std::string>& pHeaders) {
  CURL* h = FImpl->Handle.get();
  const bool post = pStMethod == "POST";
  const std::string url = FImpl->Url + std::string(pStPath);
  THeaderList headers;
  if (post) Append(headers, "Content-Type: application/json");
  Append(headers, "Accept: application/json");
  // No "Expect: 100-continue" round trip before larger bodies.
  Append(headers, "Expect:");
  if (!pStBearerToken.empty())
    Append(headers, "Authorization: Bearer " + std::string(pStBearerToken));
  for (const std::string& header : pHeaders) Append(headers, header);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  TUpload upload{pStBody};
  if (post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pStBody.size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(pTimeout.count()));
  THttpReply reply;
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply.RetryAfter);
  FImpl->Body.Text.clear();
  FImpl->Body.TooLarge = false;
  FImpl->ErrorText[0] = '\0';

  const CURLcode code = curl_easy_perform(h);
  // The handle keeps no pointer to this call's headers, body or reply past the call.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);

  if (code == CURLE_SEND_FAIL_REWIND) {
    reply.Failure = "la conexión se cerró sin respuesta; la solicitud no se repitió";
    return reply;
  }
  if (code != CURLE_OK) {
    reply.Failure = FImpl->ErrorText[0] != '\0' ? FImpl->ErrorText : curl_easy_strerror(code);
    if (code == CURLE_FILESIZE_EXCEEDED || FImpl->Body.TooLarge) {
      reply.Failure = "la respuesta supera el límite de " + std::to_string(FImpl->Body.MaxBytes) +
                      " bytes";
      FImpl->Body.Text = std::string();
    }
    reply.TimedOut = code == CURLE_OPERATION_TIMEDOUT;
    reply.RetryAfter = std::chrono::seconds(-1);
    return reply;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.Status);
  reply.Body = std::move(FImpl->Body.Text);
  FImpl->Body.Text = std::string();
  return reply;
}

}  // namespace velora
