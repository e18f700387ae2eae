#pragma once
// Where an integration run creates people: the external business system, behind one interface.
// Every create first looks the person up by natural key, so that running the same selection
// twice creates nothing the second time.
//   auto target = OpenBusinessSystem(core.Settings().BusinessSystem);
//   if (target->CreatePartner(partner) == TCreateOutcome::AlreadyPresent) ...

#include <velora/platform/api.h>
#include <velora/platform/exceptions.h>
#include <velora/integration/person_records.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velora {

enum class TCreateOutcome { Created, AlreadyPresent };

// The business system refused a record or could not be reached. Transient() is true for
// failures that may pass on a later try (busy, overloaded, unreachable) and false for a refusal
// of the record itself. GroupLost() is true when the failure took the open group with it (a
// commit that failed, a transaction the database ended on its own): none of the creates
// answered since the last Commit is stored, but the first Kept() of those answered Created: a
// target whose transactions several runs share may have made those durable before the loss.
class VELORA_API EBusinessSystemError : public Exception {
 public:
  EBusinessSystemError(std::string pStMessage, bool pBoTransient, bool pBoGroupLost = false,
                       std::size_t pInKept = 0)
      : Exception(std::move(pStMessage)),
        FTransient(pBoTransient),
        FGroupLost(pBoGroupLost),
        FKept(pInKept) {}
  bool Transient() const noexcept { return FTransient; }
  bool GroupLost() const noexcept { return FGroupLost; }
  std::size_t Kept() const noexcept { return FKept; }

 private:
  bool FTransient;
  bool FGroupLost;
  std::size_t FKept;
};

// The business system has given no answer for longer than its deadline allows
// (TBusinessSystemSettings::SilentDeadline): the run does not wait for it row after row.
class VELORA_API EBusinessSystemSilent : public EBusinessSystemError {
 public:
  explicit EBusinessSystemSilent(std::string pStMessage)
      : EBusinessSystemError(std::move(pStMessage), true) {}
};

class VELORA_API IBusinessSystem {
 public:
  virtual ~IBusinessSystem();
  // Looks the person up by natural key and creates it when absent. Raises EBusinessSystemError.
  virtual TCreateOutcome CreatePartner(const TBusinessPartner& pPartner) = 0;
  virtual TCreateOutcome CreateEmployee(const TEmployeeHire& pHire) = 0;
  // Creates the first records of a run's next ones (pRecords, not empty), as many as the target
  // takes in one go, and appends their outcomes to pOutcomes in order. By default that is one,
  // through CreatePartner or CreateEmployee; a target may take them all (the embedded store does,
  // under one hold of its lock). A record that raises ends the call: the outcomes of those
  // before it are in pOutcomes, the failure is its own, and those after it are not sent.
  virtual void CreatePartners(std::span<const TBusinessPartner* const> pRecords,
                              std::vector<TCreateOutcome>& pOutcomes);
  virtual void CreateEmployees(std::span<const TEmployeeHire* const> pRecords,
                               std::vector<TCreateOutcome>& pOutcomes);
  // Makes every create answered so far durable. A target that stores each create at once does
  // nothing; one that groups them (the embedded store) commits the group. Raises
  // EBusinessSystemError (GroupLost) when the group could not be stored: none of it counts then.
  virtual void Commit() {}
  // The run that the following creates belong to: a service that honours idempotency keys is
  // sent one per create (the run's GUID and the person's key), so that it can refuse a repeat.
  virtual void StartRun(const std::string& pStRunGuid) { static_cast<void>(pStRunGuid); }
  // A short description for logs and messages ("embedded store /var/...", "service https://...").
  virtual std::string Describe() const = 0;
};

// Which business system a server integrates into: the server's settings, [BusinessSystem] of
// its INI file and the environment (server_settings.h):
//   VELORA_BS_TARGET    "embedded" (default) or "http"
//   VELORA_BS_DATABASE  embedded: the store's SQLite file (default
//                       $VELORA_ROOT/Datos/negocio.db, created when absent)
//   VELORA_BS_GROUP     embedded: the most creates one transaction of the store holds
//                       (default 4096); the runs of a server share its transactions
//   VELORA_BS_URL       http: the service's base URL (http:// or https://)
//   VELORA_BS_USER, VELORA_BS_PASSWORD   http: the service's sign-in (the password from the
//                       environment only)
//   VELORA_BS_TIMEOUT_MS  http: deadline of one request (default 15000)
//   VELORA_BS_RETRIES   http: tries of a request that failed transiently (default 5)
//   VELORA_BS_SILENT_MS  http: how long the service may give no answer before the run stops
//                       trying (default 60000): no further try of a record starts past it
struct VELORA_API TBusinessSystemSettings {
  enum class TKind { Embedded, Http };
  TKind Kind = TKind::Embedded;
  std::filesystem::path Database;
  int GroupSize = 4096;
  std::string Url;
  std::string User;
  std::string Password;
  std::chrono::milliseconds Timeout{15000};
  int Retries = 5;
  std::chrono::milliseconds SilentDeadline{60000};
  // First pause after a transient failure; it doubles on each further try (capped at 8 s),
  // unless the service asks for another with Retry-After.
  std::chrono::milliseconds Backoff{200};

  // Never shows the password.
  std::string Describe() const;
};

VELORA_API std::unique_ptr<IBusinessSystem> OpenBusinessSystem(
    const TBusinessSystemSettings& pSettings);

}  // namespace velora
