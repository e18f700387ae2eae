/*
 * Creates partners and employees in a business system over its HTTP API, looking each one up
 * before creating it. CreatePartner and CreateEmployee build the paths and the JSON and hand them
 * to FindOrCreate, which does the tries and the pauses between them. Its lookups and creates go
 * through Send, which signs in when there is no token and renews one that was refused. The
 * transfer itself is done by FSender, by default CurlSend, which reports a transport failure in
 * the response instead of raising it. Errors leave as EBusinessSystemError with a flag that tells
 * whether another try may help.
 */
#include <curl/curl.h>
#include <velora/data/iso_datetime.h>
#include <velora/server/integration/http_business_system.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

namespace velora {
namespace {

using nlohmann::json;

// Statuses worth another try, where 0 stands for no HTTP answer at all. A 500 is not among them,
// so it ends the record at once.
bool IsTransient(long pInStatus) {
  return pInStatus == 0 || pInStatus == 429 || pInStatus == 502 || pInStatus == 503 ||
         pInStatus == 504;
}

// An absent value goes out as an explicit null, so its key is still present in the body.
template <typename T>
json OrNull(const std::optional<T>& pValue) {
  return pValue ? json(*pValue) : json(nullptr);
}

json TextOrNull(const std::string& pStText) {
  return pStText.empty() ? json(nullptr) : json(pStText);
}

json PartnerJson(const TBusinessPartner& p) {
  return json{{"code", p.Code},
              {"name", p.Name},
              {"surname", p.Surname},
              {"mobilePhone", TextOrNull(p.MobilePhone)},
              {"email", TextOrNull(p.Email)},
              {"documentType", TextOrNull(p.DocumentType)},
              {"nationality", TextOrNull(p.Nationality)},
              {"address", TextOrNull(p.Address)},
              {"country", OrNull(p.Country)},
              {"department", OrNull(p.Department)},
              {"municipality", OrNull(p.Municipality)}};
}

json EmployeeJson(const TEmployeeHire& e) {
  return json{{"code", e.Code},
              {"contract", e.Contract},
              {"area", OrNull(e.Area)},
              {"position", TextOrNull(e.Position)},
              {"hireDate",
               e.HireDate ? json(FormatIsoDateTime(*e.HireDate, TIsoForm::Date)) : json(nullptr)},
              {"baseSalary", OrNull(e.BaseSalary)},
              {"name", e.Name},
              {"surname", e.Surname},
              {"address", TextOrNull(e.Address)},
              {"sex", TextOrNull(e.Sex)},
              {"workPhone", TextOrNull(e.WorkPhone)},
              {"mobilePhone", TextOrNull(e.MobilePhone)},
              {"email", TextOrNull(e.Email)}};
}

// The service's reasons for refusing a record, joined; its status when it gives none.
std::string RefusalText(const THttpResponse& pResponse) {
  // With exceptions off, a body that is not JSON becomes a discarded value, which is not an
  // object, and the text falls back to the status. Entries that are not strings are skipped: the
  // errors "a", 5, "b" give "a; b".
  json body = json::parse(pResponse.Body, nullptr, false);
  std::string text;
  if (body.is_object() && body.contains("errors") && body["errors"].is_array()) {
    for (const json& error : body["errors"]) {
      if (!error.is_string()) continue;
      if (!text.empty()) text += "; ";
      text += error.get<std::string>();
    }
  }
  return text.empty() ? "HTTP " + std::to_string(pResponse.Status) : text;
}

// Without an HTTP answer there is no status to show, so the transport's own error text is used.
std::string FailureText(const THttpResponse& pResponse) {
  return pResponse.Status == 0 ? pResponse.Error : "HTTP " + std::to_string(pResponse.Status);
}

// One libcurl easy handle per request keeps this sender free of shared state; the service is
// called once per person, so the handshake is not what a run waits on.
class TCurlEasy {
 public:
  TCurlEasy() : FHandle(curl_easy_init()) {}
  ~TCurlEasy() {
    if (FHandle) curl_easy_cleanup(FHandle);
  }
  TCurlEasy(const TCurlEasy&) = delete;
  TCurlEasy& operator=(const TCurlEasy&) = delete;
  CURL* Get() const noexcept { return FHandle; }

 private:
  CURL* FHandle;
};

class TCurlHeaders {
 public:
  TCurlHeaders() = default;
  ~TCurlHeaders() { curl_slist_free_all(FList); }
  TCurlHeaders(const TCurlHeaders&) = delete;
  TCurlHeaders& operator=(const TCurlHeaders&) = delete;
  void Add(const std::string& pStHeader) { FList = curl_slist_append(FList, pStHeader.c_str()); }
  curl_slist* Get() const noexcept { return FList; }

 private:
  curl_slist* FList = nullptr;
};

// libcurl may deliver the body in several pieces, hence the append. Returning a count other than
// the one received would make it abort the transfer.
size_t CollectBody(char* pData, size_t pSize, size_t pCount, void* pTarget) {
  static_cast<std::string*>(pTarget)->append(pData, pSize * pCount);
  return pSize * pCount;
}

// Gets one header line per call, without a terminating null, so the value is copied to a string
// before sscanf reads it. The name is compared in lower case because header names may come in any
// case. "Retry-After: 120" stores 120000 ms; the date form of the header yields no number and
// leaves the target as it was.
size_t ReadRetryAfter(char* pData, size_t pSize, size_t pCount, void* pTarget) {
  const std::string_view line(pData, pSize * pCount);
  constexpr std::string_view kName = "retry-after:";
  if (line.size() > kName.size() &&
      std::equal(kName.begin(), kName.end(), line.begin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    long seconds = -1;
    if (std::sscanf(std::string(line.substr(kName.size())).c_str(), "%ld", &seconds) == 1 &&
        seconds >= 0) {
      *static_cast<std::chrono::milliseconds*>(pTarget) = std::chrono::seconds(seconds);
    }
  }
  return pSize * pCount;
}

THttpResponse CurlSend(const THttpRequest& pRequest) {
  THttpResponse response;
  TCurlEasy easy;
  if (!easy.Get()) {
    response.Error = "no se pudo iniciar libcurl";
    return response;
  }
  TCurlHeaders headers;
  for (const std::string& header : pRequest.Headers) headers.Add(header);
  CURL* h = easy.Get();
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, pRequest.Url.c_str());
  // Keeps libcurl from using signals for its timeouts, which do not mix with a program of several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(pRequest.Timeout.count()));
  // Connecting gets at most 5 seconds of the whole time: a timeout of 30000 ms gives 5000 here,
  // one of 2000 ms gives 2000.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min<long long>(pRequest.Timeout.count(), 5000)));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.Get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.Body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ReadRetryAfter);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.RetryAfter);
  if (pRequest.Method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer and does not copy the text, so the request must stay alive and
    // unchanged until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, pRequest.Body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pRequest.Body.size()));
  }
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    response.Error = error[0] ? error : curl_easy_strerror(code);
    // A transfer that broke off may have left part of a body. The status is not read either, so
    // the caller sees a request without an answer.
    response.Body.clear();
    return response;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.Status);
  return response;
}

}  // namespace

// Escapes a code so that it stays one segment of the path: "A/1" gives "A%2F1", where a bare slash
// would split it. Bytes are taken as unsigned because a negative char would index kHex out of
// range; "ñ" in UTF-8 gives "%C3%B1".
std::string EncodePathSegment(const std::string& pStText) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(pStText.size());
  for (unsigned char c : pStText) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

THttpBusinessSystem::THttpBusinessSystem(TBusinessSystemSettings pSettings)
    : THttpBusinessSystem(std::move(pSettings), CurlSend, [](std::chrono::milliseconds pause) {
        std::this_thread::sleep_for(pause);
      }) {}

// Trailing slashes are cut from the address because the paths appended to it begin with one.
THttpBusinessSystem::THttpBusinessSystem(TBusinessSystemSettings pSettings, THttpSender pSender,
                                         std::function<void(std::chrono::milliseconds)> pSleep)
    : FSettings(std::move(pSettings)), FSender(std::move(pSender)), FSleep(std::move(pSleep)) {
  while (!FSettings.Url.empty() && FSettings.Url.back() == '/') FSettings.Url.pop_back();
  if (FSettings.Url.rfind("http://", 0) != 0 && FSettings.Url.rfind("https://", 0) != 0) {
    throw EBusinessSystemError(
        "VELORA_BS_URL debe ser una dirección http:// o https://: " + FSettings.Url, false);
  }
}

THttpBusinessSystem::~THttpBusinessSystem() = default;

std::string THttpBusinessSystem::Describe() const {
  return "servicio del sistema de negocio " + FSettings.Url;
}

// Gets the token that later requests carry. A transient failure is raised as such, so that
// FindOrCreate tries again; any other answer than a 200 with a text token is raised as final.
void THttpBusinessSystem::SignIn() {
  THttpRequest request;
  request.Method = "POST";
  request.Url = FSettings.Url + "/api/login";
  request.Headers = {"Content-Type: application/json", "Accept: application/json"};
  request.Body = json{{"user", FSettings.User}, {"password", FSettings.Password}}.dump();
  request.Timeout = FSettings.Timeout;
  const THttpResponse response = FSender(request);
  if (IsTransient(response.Status)) {
    throw EBusinessSystemError(
        "Error al iniciar sesión en el sistema de negocio: " + FailureText(response), true);
  }
  json body = json::parse(response.Body, nullptr, false);
  if (response.Status != 200 || !body.is_object() || !body.contains("token") ||
      !body["token"].is_string()) {
    throw EBusinessSystemError("Inicio de sesión rechazado por el sistema de negocio (usuario " +
                                   FSettings.User + "): " + RefusalText(response),
                               false);
  }
  FToken = body["token"].get<std::string>();
}

THttpResponse THttpBusinessSystem::Send(const std::string& pStMethod, const std::string& pStPath,
                                        const std::string& pStBody) {
  // Runs at most twice: only a 401 in the first round starts a second, so a 401 on a fresh token
  // goes back to the caller instead of looping.
  for (int attempt = 0;; ++attempt) {
    if (FToken.empty()) SignIn();
    THttpRequest request;
    request.Method = pStMethod;
    request.Url = FSettings.Url + pStPath;
    request.Headers = {"Accept: application/json", "Authorization: Bearer " + FToken};
    if (pStMethod == "POST") request.Headers.push_back("Content-Type: application/json");
    request.Body = pStBody;
    request.Timeout = FSettings.Timeout;
    THttpResponse response = FSender(request);
    // An expired session: sign in again, once.
    if (response.Status == 401 && attempt == 0) {
      FToken.clear();
      continue;
    }
    return response;
  }
}

TCreateOutcome THttpBusinessSystem::FindOrCreate(const std::string& pStLookupPath,
                                                 const std::string& pStCreatePath,
                                                 const std::string& pStBody,
                                                 const std::string& pStWhat) {
  std::string lastFailure;
  std::chrono::milliseconds pause = FSettings.Backoff;
  // A create that got no answer may have been stored: when a later try finds the person, it is
  // the one this create made, not one that was there before.
  bool createUnanswered = false;
  const auto found = [&] {
    return createUnanswered ? TCreateOutcome::Created : TCreateOutcome::AlreadyPresent;
  };
  // Retries counts all tries, the first included: with 3 tries and a Backoff of 500 ms the pauses
  // are 500 and 1000 ms. Each try starts again with the lookup, so a create whose answer was lost
  // is found instead of being sent twice.
  for (int attempt = 1; attempt <= FSettings.Retries; ++attempt) {
    if (attempt > 1) {
      FSleep(pause);
      // The doubling stops at 8 seconds.
      pause = std::min(pause * 2, std::chrono::milliseconds(8000));
    }
    THttpResponse response;
    try {
      response = Send("GET", pStLookupPath, {});
      if (response.Status == 200) return found();
      if (response.Status == 404) {
        response = Send("POST", pStCreatePath, pStBody);
        if (response.Status == 200 || response.Status == 201) return TCreateOutcome::Created;
        // The person turned up after the lookup, or an earlier unanswered create did go through;
        // found tells the two apart.
        if (response.Status == 409) return found();
        if (IsTransient(response.Status)) createUnanswered = true;
      }
    } catch (const EBusinessSystemError& e) {
      // Send raises this when signing in fails, so no create is left unanswered and
      // createUnanswered stays as it was.
      if (!e.Transient()) throw;
      lastFailure = e.what();
      continue;
    }
    // Whatever is not transient would get the same answer again, so it ends the tries with the
    // service's reasons.
    if (!IsTransient(response.Status)) {
      throw EBusinessSystemError(
          pStWhat + " rechazado por el sistema de negocio: " + RefusalText(response), false);
    }
    lastFailure = FailureText(response);
    // A wait named by the service replaces the next pause, up to 30 seconds; a negative value
    // means that none was named. A wait of 120 seconds is cut to 30, and the pause after it is 8
    // again.
    if (response.RetryAfter.count() >= 0) {
      pause = std::min(response.RetryAfter, std::chrono::milliseconds(30000));
    }
  }
  // Marked as transient, so that the caller can tell a service that did not answer from a record
  // that was refused.
  throw EBusinessSystemError(pStWhat + ": el sistema de negocio no respondió tras " +
                                 std::to_string(FSettings.Retries) + " intentos (" + lastFailure +
                                 ")",
                             true);
}

TCreateOutcome THttpBusinessSystem::CreatePartner(const TBusinessPartner& pPartner) {
  return FindOrCreate("/api/partners/" + EncodePathSegment(pPartner.Code), "/api/partners",
                      PartnerJson(pPartner).dump(), "Socio de negocio " + pPartner.Code);
}

// The lookup needs both code and contract, so the same person under a second contract is another
// record: code E1 with contract 2 is looked up at /api/employees/E1/2.
TCreateOutcome THttpBusinessSystem::CreateEmployee(const TEmployeeHire& pHire) {
  return FindOrCreate(
      "/api/employees/" + EncodePathSegment(pHire.Code) + "/" + EncodePathSegment(pHire.Contract),
      "/api/employees", EmployeeJson(pHire).dump(),
      "Empleado " + pHire.Code + "/" + pHire.Contract);
}

}  // namespace velora
