/*
 * Keeps a table of the runs in progress, where the table and the run's entry share one cancel
 * flag: Cancel sets it through the table, and the run reads it through its entry without taking
 * the lock.
 */
#include <velora/server/integration/active_runs.h>

#include <velora/platform/exceptions.h>

namespace velora {

TActiveRuns::TEntry::~TEntry() {
  // A moved-from entry has lost its flag, so the run is unregistered once, by the entry that holds
  // it last.
  if (FFlag) FRuns->Leave(FGuid);
}

TActiveRuns::TEntry TActiveRuns::Enter(const std::string& pStGuid, const std::string& pStUser) {
  const std::lock_guard lock(FMutex);
  if (FRuns.count(pStGuid)) {
    throw Exception("la ejecución " + pStGuid + " ya está en curso");
  }
  auto flag = std::make_shared<std::atomic<bool>>(false);
  FRuns[pStGuid] = TRun{pStUser, flag};
  return TEntry(*this, pStGuid, flag);
}

TActiveRuns::TCancelResult TActiveRuns::Cancel(const std::string& pStGuid,
                                               const std::string& pStUser) {
  const std::lock_guard lock(FMutex);
  auto it = FRuns.find(pStGuid);
  if (it == FRuns.end()) return TCancelResult::NotRunning;
  if (it->second.User != pStUser) return TCancelResult::NotYours;
  it->second.Flag->store(true);
  return TCancelResult::Cancelled;
}

void TActiveRuns::Leave(const std::string& pStGuid) noexcept {
  const std::lock_guard lock(FMutex);
  FRuns.erase(pStGuid);
}

TActiveRuns& ActiveRuns() noexcept {
  static TActiveRuns runs;
  return runs;
}

}  // namespace velora
