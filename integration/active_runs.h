#pragma once
// The integration runs going on in this process, by GUID, so that a cancel reaches the run it
// names: the run reads its flag after each record. Thread-safe.
//   auto entry = ActiveRuns().Enter(guid, user);   // while the run lasts
//   ActiveRuns().Cancel(guid, user);               // from another call
//   ActiveRuns().CancelAll("el servidor se detiene");  // at the server's stop

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <velora/platform/api.h>

namespace velora {

class VELORA_API TActiveRuns {
 public:
  // What a run and its cancellers share: the flag the run reads, and why it was set.
  struct TCancelState {
    std::atomic<bool> Flag{false};
    std::mutex Mutex;
    std::string Reason;
  };

  // Registers a run; the returned entry holds its cancel flag and unregisters it when it goes.
  class VELORA_API TEntry {
   public:
    TEntry(TActiveRuns& pRuns, std::string pStGuid, std::shared_ptr<TCancelState> pState)
        : FRuns(&pRuns), FGuid(std::move(pStGuid)), FState(std::move(pState)) {}
    TEntry(TEntry&& pOther) noexcept = default;
    TEntry& operator=(TEntry&&) = delete;
    ~TEntry();
    const std::atomic<bool>& Cancelled() const noexcept { return FState->Flag; }
    // Why the run was cancelled: empty for its user's own cancel.
    std::string CancelReason() const;

   private:
    TActiveRuns* FRuns;
    std::string FGuid;
    std::shared_ptr<TCancelState> FState;
  };

  enum class TCancelResult { Cancelled, NotRunning, NotYours };

  // Raises Exception when a run of the same GUID is already going on.
  TEntry Enter(const std::string& pStGuid, const std::string& pStUser);
  // Only the user who started a run may cancel it.
  TCancelResult Cancel(const std::string& pStGuid, const std::string& pStUser);
  // Cancels the run, if it is going on, with the reason its run row keeps (the server's own
  // decision, whoever started it); answers whether it was going on.
  bool CancelBecause(const std::string& pStGuid, const std::string& pStReason);
  // Cancels every run going on, with the reason their run rows keep; answers how many.
  std::size_t CancelAll(const std::string& pStReason);
  // The GUIDs of the runs going on.
  std::vector<std::string> Running();

 private:
  struct TRun {
    std::string User;
    std::shared_ptr<TCancelState> State;
  };
  void Leave(const std::string& pStGuid) noexcept;

  std::mutex FMutex;
  std::map<std::string, TRun> FRuns;
};

// The process's runs.
VELORA_API TActiveRuns& ActiveRuns() noexcept;

}  // namespace velora
