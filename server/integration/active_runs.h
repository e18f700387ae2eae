#pragma once
// The integration runs going on in this process, by GUID, so that a cancel reaches the run it
// names: the run reads its flag after each record. Thread-safe.
//   auto entry = ActiveRuns().Enter(guid, user);   // while the run lasts
//   ActiveRuns().Cancel(guid, user);               // from another call

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <velora/platform/api.h>

namespace velora {

class VELORA_API TActiveRuns {
 public:
  // Registers a run; the returned entry holds its cancel flag and unregisters it when it goes.
  class VELORA_API TEntry {
   public:
    TEntry(TActiveRuns& pRuns, std::string pStGuid, std::shared_ptr<std::atomic<bool>> pFlag)
        : FRuns(&pRuns), FGuid(std::move(pStGuid)), FFlag(std::move(pFlag)) {}
    TEntry(TEntry&& pOther) noexcept = default;
    TEntry& operator=(TEntry&&) = delete;
    ~TEntry();
    const std::atomic<bool>& Cancelled() const noexcept { return *FFlag; }

   private:
    TActiveRuns* FRuns;
    std::string FGuid;
    std::shared_ptr<std::atomic<bool>> FFlag;
  };

  enum class TCancelResult { Cancelled, NotRunning, NotYours };

  // Raises Exception when a run of the same GUID is already going on.
  TEntry Enter(const std::string& pStGuid, const std::string& pStUser);
  // Only the user who started a run may cancel it.
  TCancelResult Cancel(const std::string& pStGuid, const std::string& pStUser);

 private:
  struct TRun {
    std::string User;
    std::shared_ptr<std::atomic<bool>> Flag;
  };
  void Leave(const std::string& pStGuid) noexcept;

  std::mutex FMutex;
  std::map<std::string, TRun> FRuns;
};

// The process's runs.
VELORA_API TActiveRuns& ActiveRuns() noexcept;

}  // namespace velora
