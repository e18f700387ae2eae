/*
 * Makes sure a partner or employee exists in a remote HTTP/JSON service, posting the record when a
 * look-up finds it absent. The two create methods build the body and paths and pass them to
 * FindOrCreate, which owns the tries, the pauses and the verdict on each answer. It reaches the
 * service through Send, which signs in when no token is held and leaves the transport to FSender.
 * The token, the run GUID and the time of the last answer carry over from one record to the next,
 * so silence met on one record counts for those after it. StartRun has to come before the creates
 * that should carry an idempotency key.
 */
#include <curl/curl.h>
#include <velora/data/iso_datetime.h>
#include <velora/integration/http_business_system.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

namespace velora {
namespace {

using nlohmann::json;

// Status 0 is a transport failure. The same test decides what counts as an answer for the silent
// deadline, so a status added here is retried and also stops resetting that clock. A 500 is not in
// the list and ends the record at once.
bool IsTransient(long pInStatus) {
  return pInStatus == 0 || pInStatus == 429 || pInStatus == 502 || pInStatus == 503 ||
         pInStatus == 504;
}

// An absent value goes out as an explicit null, so the body has the same fields for every record.
template <typename T>
json OrNull(const std::optional<T>& pValue) {
  return pValue ? json(*pValue) : json(nullptr);
}

// Applied to the optional texts; code, contract, name and surname go out as they are, even when
// empty.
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

// The body of a record; a text that is no UTF-8 cannot go into JSON, and fails that record only.
std::string BodyOf(const json& pRecord, const std::string& pStWhat) {
  try {
    // dump is the step that checks the encoding. It runs before FindOrCreate is entered, so a bad
    // text costs no request, and the false below marks the error as not worth another try.
    return pRecord.dump();
  } catch (const json::type_error&) {
    throw EBusinessSystemError(
        pStWhat + " no se puede enviar: tiene un texto que no es UTF-8 válido", false);
  }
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
std::string RefusalText(const THttpReply& pResponse) {
  // With the last argument false a parse error gives a discarded value instead of an exception.
  // That value is no object, so an HTML page ends as "HTTP 400", while {"errors": ["a", 5, "b"]}
  // gives "a; b".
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

bool IsRedirect(long pInStatus) { return pInStatus >= 300 && pInStatus < 400; }

enum class TBodyKind { Record, OtherJson, NotJson };

// Whether an answer's body is the record asked for: a JSON object whose key fields are the
// ones asked. A body that is no JSON at all (a proxy's page, nothing) is not the service's.
TBodyKind BodyKind(const THttpReply& pResponse,
                   const std::vector<std::pair<std::string, std::string>>& pKeyFields) {
  const json body = json::parse(pResponse.Body, nullptr, false);
  if (body.is_discarded()) return TBodyKind::NotJson;
  if (!body.is_object()) return TBodyKind::OtherJson;
  for (const auto& [name, value] : pKeyFields) {
    auto it = body.find(name);
    // The match is exact and typed: a code sent back as the number 123 does not match the text
    // "123".
    if (it == body.end() || !it->is_string() || it->get<std::string>() != value) {
      return TBodyKind::OtherJson;
    }
  }
  return TBodyKind::Record;
}

// With status 0 there is no HTTP answer to quote, so the transport's own text is used.
std::string FailureText(const THttpReply& pResponse) {
  return pResponse.Status == 0 ? pResponse.Failure : "HTTP " + std::to_string(pResponse.Status);
}

}  // namespace

std::string EncodePathSegment(const std::string& pStText) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(pStText.size());
  // The unsigned type matters: a negative char would be undefined for isalnum and would index kHex
  // below zero. Bytes are encoded one by one, so "ñ" in UTF-8 (C3 B1) becomes "%C3%B1", and a "/"
  // becomes "%2F" and stays inside its segment.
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
    : THttpBusinessSystem(std::move(pSettings), nullptr, [](std::chrono::milliseconds pause) {
        std::this_thread::sleep_for(pause);
      }) {
  // A business service answers a person or a sign-in, never megabytes.
  THttpClientOptions options;
  options.MaxReplyBytes = std::size_t{16} << 20;
  // Uses FSettings, not pSettings, which has been moved from; the delegated constructor has
  // already checked the address and cut its trailing slashes. FSender is null until the assignment
  // below.
  FClient = std::make_unique<THttpClient>(FSettings.Url, options);
  FSender = [this](const TBusinessRequest& pRequest) {
    std::vector<std::string> headers;
    if (!pRequest.IdempotencyKey.empty()) {
      headers.push_back("Idempotency-Key: " + pRequest.IdempotencyKey);
    }
    // The status, 401 included, goes back untouched; Send and FindOrCreate decide what it means.
    return FClient->Request(pRequest.Method, pRequest.Path, pRequest.Body, pRequest.Token,
                            pRequest.Timeout, headers);
  };
}

THttpBusinessSystem::THttpBusinessSystem(TBusinessSystemSettings pSettings, THttpSender pSender,
                                         std::function<void(std::chrono::milliseconds)> pSleep,
                                         TClock pClock)
    : FSettings(std::move(pSettings)),
      FSender(std::move(pSender)),
      FSleep(std::move(pSleep)),
      FClock(std::move(pClock)),
      FLastAnswer(FClock()) {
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

void THttpBusinessSystem::SignIn() {
  TBusinessRequest request;
  request.Method = "POST";
  request.Path = "/api/login";
  request.Body = json{{"user", FSettings.User}, {"password", FSettings.Password}}.dump();
  request.Timeout = RequestTimeout();
  const THttpReply response = FSender(request);
  // Even a refused sign-in shows that the service is alive, so it restarts the silence count.
  if (!IsTransient(response.Status)) FLastAnswer = FClock();
  if (IsTransient(response.Status)) {
    // Transient, so the catch in FindOrCreate turns it into another try; the refusal further down
    // is final and leaves that loop. Either way FToken stays empty and the next Send signs in
    // again.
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

THttpReply THttpBusinessSystem::Send(const std::string& pStMethod, const std::string& pStPath,
                                     const std::string& pStBody,
                                     const std::string& pStIdempotencyKey) {
  // At most two rounds. A 401 on the second goes back to the caller, where it counts as a refusal.
  // The repeat carries the same body and idempotency key.
  for (int attempt = 0;; ++attempt) {
    if (FToken.empty()) SignIn();
    TBusinessRequest request;
    request.Method = pStMethod;
    request.Path = pStPath;
    request.Token = FToken;
    request.Body = pStBody;
    // Worked out per request, since a sign-in just before may have used up part of the silence
    // left.
    request.Timeout = RequestTimeout();
    request.IdempotencyKey = pStIdempotencyKey;
    THttpReply response = FSender(request);
    if (!IsTransient(response.Status)) FLastAnswer = FClock();
    // An expired session: sign in again, once.
    if (response.Status == 401 && attempt == 0) {
      FToken.clear();
      continue;
    }
    return response;
  }
}

// With a deadline of 60 s and the last answer 45 s ago this gives 15 s.
std::chrono::milliseconds THttpBusinessSystem::SilentLeft() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(FSettings.SilentDeadline -
                                                               (FClock() - FLastAnswer));
}

// With a Timeout of 15 s and 4 s of silence left, the request gets 4 s; with 15 s and 40 s left,
// it gets 15 s.
std::chrono::milliseconds THttpBusinessSystem::RequestTimeout() const {
  // Never under a second, so that a service that is back can still answer.
  return std::max(std::min(FSettings.Timeout, SilentLeft()), std::chrono::milliseconds(1000));
}

TCreateOutcome THttpBusinessSystem::FindOrCreate(
    const std::string& pStLookupPath, const std::string& pStCreatePath, const std::string& pStBody,
    const std::string& pStWhat, const std::string& pStKey, const TKeyFields& pKeyFields) {
  // Within one run a person's key is the same on every try; a create outside a run has none.
  const std::string idempotencyKey = FRunGuid.empty() ? std::string() : FRunGuid + "/" + pStKey;
  std::string lastFailure;
  std::chrono::milliseconds pause = FSettings.Backoff;
  // A create that got no answer may have been stored: when a later try finds the person, it is
  // the one this create made, not one that was there before.
  bool createUnanswered = false;
  // Captures by reference, so it reads the flag as it stands when called. The flag is not reset
  // within a record: if try 1 posts and gets 503, and try 2 finds the record, the result is
  // Created.
  const auto found = [&] {
    return createUnanswered ? TCreateOutcome::Created : TCreateOutcome::AlreadyPresent;
  };
  for (int attempt = 1; attempt <= FSettings.Retries; ++attempt) {
    if (attempt > 1) {
      // Sleeping no longer than the silence left lets the check below act at the deadline. A
      // Backoff of 500 ms gives pauses of 500, 1000, 2000, 4000, then 8000 ms.
      FSleep(std::min(pause, SilentLeft()));
      pause = std::min(pause * 2, std::chrono::milliseconds(8000));
      // Checked before a retry, not before the first try, so a new record still gets one try after
      // a long silence. Thrown outside the try block, so the catch below does not see it.
      if (SilentLeft().count() <= 0) {
        throw EBusinessSystemSilent(
            pStWhat + ": el sistema de negocio no responde desde hace " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(FClock() - FLastAnswer).count()) +
            " s (" + lastFailure + ")");
      }
    }
    THttpReply response;
    try {
      response = Send("GET", pStLookupPath, {});
      // A look-up's answer is believed only when it is the record asked for; a page of
      // something in between (a proxy's maintenance page, a redirect) may pass.
      if (response.Status == 200) {
        const TBodyKind kind = BodyKind(response, pKeyFields);
        if (kind == TBodyKind::Record) return found();
        if (kind == TBodyKind::OtherJson) {
          // The catch at the end of this block sees this error too and rethrows it, because it is
          // not transient.
          throw EBusinessSystemError(pStWhat +
                                         ": el sistema de negocio respondió a la consulta con "
                                         "otro registro o un contenido inesperado",
                                     false);
        }
        lastFailure = "la consulta respondió HTTP 200 con un contenido que no es JSON";
        continue;
      }
      if (IsRedirect(response.Status)) {
        lastFailure = "la consulta respondió con una redirección (HTTP " +
                      std::to_string(response.Status) + ")";
        continue;
      }
      if (response.Status == 404) {
        // Overwrites the look-up's response, so from here to the end of the loop body the status
        // judged is the create's.
        response = Send("POST", pStCreatePath, pStBody, idempotencyKey);
        if (response.Status == 200 || response.Status == 201) {
          if (BodyKind(response, pKeyFields) == TBodyKind::Record) return TCreateOutcome::Created;
          // Not the record: whether it was stored, the next look-up says.
          createUnanswered = true;
          lastFailure = "la creación respondió HTTP " + std::to_string(response.Status) +
                        " sin el registro creado";
          continue;
        }
        // Someone stored the key between the look-up and this POST, or an earlier unanswered try
        // of this call did; found tells the two apart.
        if (response.Status == 409) return found();
        if (IsRedirect(response.Status)) {
          createUnanswered = true;
          lastFailure = "la creación respondió con una redirección (HTTP " +
                        std::to_string(response.Status) + ")";
          continue;
        }
        // Set before falling through to the retry below, so the next look-up can credit the record
        // to this call.
        if (IsTransient(response.Status)) createUnanswered = true;
      }
    } catch (const EBusinessSystemError& e) {
      // A transient sign-in failure uses up one try. It leaves createUnanswered alone, since the
      // request that needed the token was not accepted.
      if (!e.Transient()) throw;
      lastFailure = e.what();
      continue;
    }
    // Reached by a look-up or a create with any other status, such as 400, 422, 500 or a repeated
    // 401; none of these is tried again.
    if (!IsTransient(response.Status)) {
      throw EBusinessSystemError(
          pStWhat + " rechazado por el sistema de negocio: " + RefusalText(response), false);
    }
    lastFailure = FailureText(response);
    // A negative value means the reply named no delay. A named one replaces the doubled pause, up
    // to 30 s: with 20 s the next pause is 20 s, and the one after it falls back to 8 s.
    if (response.RetryAfter.count() >= 0) {
      pause = std::min<std::chrono::milliseconds>(response.RetryAfter, std::chrono::seconds(30));
    }
  }
  // Marked transient, unlike a refusal, so the caller can tell that the record itself was not
  // turned down.
  throw EBusinessSystemError(pStWhat + ": el sistema de negocio no respondió tras " +
                                 std::to_string(FSettings.Retries) + " intentos (" + lastFailure +
                                 ")",
                             true);
}

TCreateOutcome THttpBusinessSystem::CreatePartner(const TBusinessPartner& pPartner) {
  const std::string what = "Socio de negocio " + pPartner.Code;
  return FindOrCreate("/api/partners/" + EncodePathSegment(pPartner.Code), "/api/partners",
                      BodyOf(PartnerJson(pPartner), what), what, pPartner.Code,
                      {{"code", pPartner.Code}});
}

TCreateOutcome THttpBusinessSystem::CreateEmployee(const TEmployeeHire& pHire) {
  const std::string what = "Empleado " + pHire.Code + "/" + pHire.Contract;
  // The segments are encoded apart so that the "/" between them survives: code "A/1" with contract
  // "2" gives "/api/employees/A%2F1/2". The idempotency key takes both unencoded, and an answer
  // has to match both fields.
  return FindOrCreate(
      "/api/employees/" + EncodePathSegment(pHire.Code) + "/" + EncodePathSegment(pHire.Contract),
      "/api/employees", BodyOf(EmployeeJson(pHire), what), what, pHire.Code + "/" + pHire.Contract,
      {{"code", pHire.Code}, {"contract", pHire.Contract}});
}

}  // namespace velora
