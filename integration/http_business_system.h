#pragma once
// The business system as an HTTP/JSON service. What it speaks (base URL U):
//   POST U/api/login      {"user","password"}          200 {"token"}      401 refused
//   GET  U/api/partners/CODE                           200 the partner    404 absent
//   POST U/api/partners   the partner                  201 created        409 present
//   GET  U/api/employees/CODE/CONTRACT                 200 the employee   404 absent
//   POST U/api/employees  the employee                 201 created        409 present
// Every call but the login carries "Authorization: Bearer <token>"; a 401 signs in again once.
// An answer is believed only when it is what it must be: a look-up's 200 means present only
// when its body is the record asked for (JSON, the key fields matching); a body that is no JSON
// (a proxy's page, nothing) and a redirect are transient, other JSON refuses the row. A create's
// 200 or 201 without the record is resolved by the next look-up, like a lost answer. Once the
// service has given no answer for the settings' SilentDeadline, no further try of a record
// starts (EBusinessSystemSilent), and no request outlasts it.
// 400 and 422 refuse the record ({"errors": ["..."]}); 429, 502, 503, 504 and transport
// failures are transient and are tried again after a pause that doubles each time (or the
// Retry-After the service sends), up to the configured number of tries. A create always looks
// the key up first, also on a retry, so a create whose answer was lost (a transient status, a
// connection that died: the transport never repeats a POST by itself) is never sent twice
// unless the look-up finds it absent. Every create also carries "Idempotency-Key: <run GUID>/
// <code>[/<contract>]", so that a service that honours such keys can refuse a repeat.

#include <velora/framework/rpc/http_client.h>
#include <velora/platform/api.h>
#include <velora/integration/business_system.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velora {

// One request to the service: a path below the base URL, the session token (empty for the
// login), a JSON body for POST.
struct TBusinessRequest {
  std::string Method;  // "GET" or "POST"
  std::string Path;
  std::string Body;
  std::string Token;
  std::chrono::milliseconds Timeout{15000};
  std::string IdempotencyKey;  // sent as Idempotency-Key when not empty
};

// Sends one request; never throws for transport failures (they come back with Status 0 and
// the Failure text).
using THttpSender = std::function<THttpReply(const TBusinessRequest&)>;

class VELORA_API THttpBusinessSystem : public IBusinessSystem {
 public:
  // Sends over one kept-alive HTTP connection (framework/rpc/http_client.h), with the
  // settings' timeout; https verifies the certificate.
  explicit THttpBusinessSystem(TBusinessSystemSettings pSettings);
  // The same over another sender (the pauses between tries go through pSleep, the time of
  // the silent deadline comes from pClock).
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  THttpBusinessSystem(TBusinessSystemSettings pSettings, THttpSender pSender,
                      std::function<void(std::chrono::milliseconds)> pSleep,
                      TClock pClock = &std::chrono::steady_clock::now);
  ~THttpBusinessSystem() override;

  TCreateOutcome CreatePartner(const TBusinessPartner& pPartner) override;
  TCreateOutcome CreateEmployee(const TEmployeeHire& pHire) override;
  void StartRun(const std::string& pStRunGuid) override { FRunGuid = pStRunGuid; }
  std::string Describe() const override;

 private:
  // The fields that name a record, and their values ("code", "contract").
  using TKeyFields = std::vector<std::pair<std::string, std::string>>;
  TCreateOutcome FindOrCreate(const std::string& pStLookupPath, const std::string& pStCreatePath,
                              const std::string& pStBody, const std::string& pStWhat,
                              const std::string& pStKey, const TKeyFields& pKeyFields);
  THttpReply Send(const std::string& pStMethod, const std::string& pStPath,
                  const std::string& pStBody, const std::string& pStIdempotencyKey = {});
  void SignIn();
  // The time left before the service counts as silent (negative once it does), and the
  // timeout of the next request.
  std::chrono::milliseconds SilentLeft() const;
  std::chrono::milliseconds RequestTimeout() const;

  TBusinessSystemSettings FSettings;
  std::unique_ptr<THttpClient> FClient;  // the default sender's connection
  THttpSender FSender;
  std::function<void(std::chrono::milliseconds)> FSleep;
  std::string FToken;
  std::string FRunGuid;
  TClock FClock;
  // When the service last answered (any status that is not transient).
  std::chrono::steady_clock::time_point FLastAnswer;
};

// Percent-encodes a path segment (RFC 3986 unreserved characters stay as they are).
VELORA_API std::string EncodePathSegment(const std::string& pStText);

}  // namespace velora
