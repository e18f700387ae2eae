#pragma once
// A small business-system service on loopback that behaves as the real kind does: it signs
// users in, validates what it is sent, refuses duplicates with 409, and fails when told to, so
// that the HTTP target can be tried against every way a service lets a client down.

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velora::testing {

class TFakeBusinessService {
 public:
  // How the Nth create (counted from 1 over partners and employees) fails.
  enum class TFailure {
    None,
    Unavailable,         // 503 before anything is stored
    LostAnswer,          // stored, but the client is told 503: the answer was lost
    RefusedPermanently,  // 500 and nothing stored
    DroppedAfterStoring  // stored, then the connection is closed without an answer
  };

  TFakeBusinessService() {
    FDaemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION, 0,
                               nullptr, nullptr, &TFakeBusinessService::Handle, this,
                               MHD_OPTION_SOCK_ADDR, LoopbackAny(), MHD_OPTION_NOTIFY_COMPLETED,
                               &TFakeBusinessService::Completed, this, MHD_OPTION_END);
    if (FDaemon) FPort = MHD_get_daemon_info(FDaemon, MHD_DAEMON_INFO_BIND_PORT)->port;
  }
  ~TFakeBusinessService() {
    if (FDaemon) MHD_stop_daemon(FDaemon);
  }
  TFakeBusinessService(const TFakeBusinessService&) = delete;
  TFakeBusinessService& operator=(const TFakeBusinessService&) = delete;

  bool Running() const { return FDaemon != nullptr; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort); }

  void SetCredentials(std::string pStUser, std::string pStPassword) {
    std::lock_guard lock(FMutex);
    FUser = std::move(pStUser);
    FPassword = std::move(pStPassword);
  }
  void FailCreate(int pInNth, TFailure pFailure) {
    std::lock_guard lock(FMutex);
    FCreateFailures[pInNth] = pFailure;
  }
  // Each create waits this long before it is handled, as a slow service does.
  void SetCreateDelay(std::chrono::milliseconds pDelay) { FCreateDelayMs = pDelay.count(); }
  // Every Nth request of any kind answers 503 (0: never), with Retry-After: 0.
  void FailEveryNthRequest(int pInNth) { FEveryNth = pInNth; }
  // Without a unique key a create of a key already stored stores it again (a service that
  // checks nothing), instead of answering 409.
  void SetUniqueKey(bool pBoUnique) { FUniqueKey = pBoUnique; }
  // A create that repeats an Idempotency-Key already seen answers what the first one did and
  // stores nothing.
  void HonourIdempotencyKeys(bool pBoHonour) { FHonourKeys = pBoHonour; }
  // Every create's Idempotency-Key ("" for none), in arrival order.
  std::vector<std::string> IdempotencyKeys() const {
    std::lock_guard lock(FMutex);
    return FKeysSeen;
  }
  // Ends the current session, as a service does when a token expires.
  void ExpireSessions() {
    std::lock_guard lock(FMutex);
    FTokens.clear();
  }

  // What the service holds: the body of each stored record, by key; and how often each key
  // was stored (never more than once, or the client doubled something).
  std::map<std::string, nlohmann::json> Stored() const {
    std::lock_guard lock(FMutex);
    return FStored;
  }
  int StoreCount(const std::string& pStKey) const {
    std::lock_guard lock(FMutex);
    auto it = FStoreCounts.find(pStKey);
    return it == FStoreCounts.end() ? 0 : it->second;
  }
  int Logins() const { return FLogins; }
  // Waits (at most pWait) until no request is being handled: a create sent by a client that
  // has gone since may still be landing.
  bool WaitIdle(std::chrono::milliseconds pWait) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, pWait, [this] { return FInFlight == 0; });
  }
  // Waits (at most pWait) until the service holds at least pInCount records.
  bool WaitStored(std::size_t pInCount, std::chrono::milliseconds pWait) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, pWait, [&] { return FStored.size() >= pInCount; });
  }
  // Waits (at most pWait) until the service holds a record under one of pKeys.
  bool WaitStoredAny(const std::vector<std::string>& pKeys, std::chrono::milliseconds pWait) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, pWait, [&] {
      return std::any_of(pKeys.begin(), pKeys.end(),
                         [&](const std::string& pStKey) { return FStored.count(pStKey) > 0; });
    });
  }

 private:
  struct TRequest {
    std::string Body;
  };
  struct TAnswer {
    unsigned Status;
    nlohmann::json Body;
  };

  static const sockaddr* LoopbackAny() {
    static sockaddr_in address = [] {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = 0;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return a;
    }();
    return reinterpret_cast<const sockaddr*>(&address);
  }

  static MHD_Result Handle(void* pSelf, MHD_Connection* pConnection, const char* pUrl,
                           const char* pMethod, const char*, const char* pData, size_t* pSize,
                           void** pState) {
    auto* self = static_cast<TFakeBusinessService*>(pSelf);
    if (*pState == nullptr) {
      *pState = new TRequest();
      const std::lock_guard lock(self->FMutex);
      ++self->FInFlight;
      return MHD_YES;
    }
    auto* request = static_cast<TRequest*>(*pState);
    if (*pSize != 0) {
      request->Body.append(pData, *pSize);
      *pSize = 0;
      return MHD_YES;
    }
    const char* auth = MHD_lookup_connection_value(pConnection, MHD_HEADER_KIND, "Authorization");
    const char* key = MHD_lookup_connection_value(pConnection, MHD_HEADER_KIND, "Idempotency-Key");
    TAnswer answer = self->Answer(pMethod, pUrl, auth ? auth : "", key, request->Body);
    if (answer.Status == 0) return MHD_NO;  // closes the connection without an answer
    const std::string text = answer.Body.is_null() ? std::string() : answer.Body.dump();
    MHD_Response* response = MHD_create_response_from_buffer(
        text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", "application/json");
    if (answer.Status == 503) MHD_add_response_header(response, "Retry-After", "0");
    const MHD_Result result = MHD_queue_response(pConnection, answer.Status, response);
    MHD_destroy_response(response);
    return result;
  }

  static void Completed(void* pSelf, MHD_Connection*, void** pState,
                        MHD_RequestTerminationCode) {
    if (*pState == nullptr) return;
    delete static_cast<TRequest*>(*pState);
    *pState = nullptr;
    auto* self = static_cast<TFakeBusinessService*>(pSelf);
    {
      const std::lock_guard lock(self->FMutex);
      --self->FInFlight;
    }
    self->FChanged.notify_all();
  }

  TAnswer Answer(const std::string& pStMethod, const std::string& pStUrl,
                 const std::string& pStAuth, const char* pStKey, const std::string& pStBody) {
    using nlohmann::json;
    const int serial = ++FRequests;
    if (pStMethod == "POST" && pStUrl != "/api/login" && FCreateDelayMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(FCreateDelayMs.load()));
    }
    if (FEveryNth > 0 && serial % FEveryNth == 0) return {503, nullptr};
    std::lock_guard lock(FMutex);
    if (pStMethod == "POST" && pStUrl == "/api/login") {
      json body = json::parse(pStBody, nullptr, false);
      if (!body.is_object() || body.value("user", "") != FUser ||
          body.value("password", "") != FPassword) {
        return {401, json{{"errors", {"credenciales inválidas"}}}};
      }
      ++FLogins;
      const std::string token = "t" + std::to_string(serial);
      FTokens.insert(token);
      return {200, json{{"token", token}}};
    }
    const std::string kBearer = "Bearer ";
    if (pStAuth.rfind(kBearer, 0) != 0 || !FTokens.count(pStAuth.substr(kBearer.size()))) {
      return {401, nullptr};
    }
    if (pStMethod == "GET") {
      auto it = FStored.find(pStUrl);
      return it == FStored.end() ? TAnswer{404, nullptr} : TAnswer{200, it->second};
    }
    if (pStMethod != "POST" || (pStUrl != "/api/partners" && pStUrl != "/api/employees")) {
      return {404, nullptr};
    }
    const std::string idempotencyKey = pStKey ? pStKey : "";
    FKeysSeen.push_back(idempotencyKey);
    if (FHonourKeys && !idempotencyKey.empty()) {
      auto seen = FAnswersByKey.find(idempotencyKey);
      if (seen != FAnswersByKey.end()) return seen->second;
    }
    json body = json::parse(pStBody, nullptr, false);
    const bool employee = pStUrl == "/api/employees";
    json errors = json::array();
    if (!body.is_object()) {
      errors.push_back("cuerpo inválido");
    } else {
      for (const char* required : {"code", "name", "surname"}) {
        if (!body.contains(required) || !body[required].is_string() ||
            body[required].get<std::string>().empty()) {
          errors.push_back(std::string(required) + " es obligatorio");
        }
      }
      if (employee && (!body.contains("contract") || !body["contract"].is_string())) {
        errors.push_back("contract es obligatorio");
      }
    }
    if (!errors.empty()) return {422, json{{"errors", errors}}};
    // The service keys by the decoded path, as it reads a look-up's URL.
    const std::string key = employee ? "/api/employees/" + body["code"].get<std::string>() + "/" +
                                           body["contract"].get<std::string>()
                                     : "/api/partners/" + body["code"].get<std::string>();
    if (FUniqueKey && FStored.count(key)) return {409, json{{"errors", {"ya existe"}}}};
    const int nth = ++FCreates;
    const auto failure = FCreateFailures.find(nth);
    const TFailure mode = failure == FCreateFailures.end() ? TFailure::None : failure->second;
    if (mode == TFailure::Unavailable) return {503, nullptr};
    if (mode == TFailure::RefusedPermanently) return {500, nullptr};
    FStored[key] = body;
    ++FStoreCounts[key];
    FChanged.notify_all();
    if (!idempotencyKey.empty()) FAnswersByKey[idempotencyKey] = {201, body};
    if (mode == TFailure::LostAnswer) return {503, nullptr};
    if (mode == TFailure::DroppedAfterStoring) return {0, nullptr};
    return {201, body};
  }

  MHD_Daemon* FDaemon = nullptr;
  uint16_t FPort = 0;
  mutable std::mutex FMutex;
  std::condition_variable FChanged;  // a request completed or a record was stored
  int FInFlight = 0;  // requests begun and not completed, under FMutex
  std::string FUser = "integrador";
  std::string FPassword = "clave-de-prueba";
  std::set<std::string> FTokens;
  std::map<std::string, nlohmann::json> FStored;
  std::map<std::string, int> FStoreCounts;
  std::map<int, TFailure> FCreateFailures;
  std::vector<std::string> FKeysSeen;
  std::map<std::string, TAnswer> FAnswersByKey;
  std::atomic<bool> FUniqueKey{true};
  std::atomic<bool> FHonourKeys{false};
  std::atomic<int> FEveryNth{0};
  std::atomic<long long> FCreateDelayMs{0};
  std::atomic<int> FRequests{0};
  std::atomic<int> FLogins{0};
  int FCreates = 0;
};

}  // namespace velora::testing
