/*
 * Keeps the runs in progress in a map under one mutex, and passes a cancel to its run through a
 * state object that both sides share. Enter adds the run and hands back an entry, whose destructor
 * calls Leave to remove it. Cancelling only sets the flag, at times with a reason: the run stays
 * registered until its entry goes.
 */
#include <velora/integration/active_runs.h>

#include <velora/platform/exceptions.h>

namespace velora {

TActiveRuns::TEntry::~TEntry() {
  // A moved-from entry has a null FState, so only the entry that took over the state unregisters
  // the run.
  if (FState) FRuns->Leave(FGuid);
}

std::string TActiveRuns::TEntry::CancelReason() const {
  const std::lock_guard lock(FState->Mutex);
  return FState->Reason;
}

TActiveRuns::TEntry TActiveRuns::Enter(const std::string& pStGuid, const std::string& pStUser) {
  const std::lock_guard lock(FMutex);
  if (FRuns.count(pStGuid)) {
    throw Exception("la ejecución " + pStGuid + " ya está en curso");
  }
  auto state = std::make_shared<TCancelState>();
  FRuns[pStGuid] = TRun{pStUser, state};
  return TEntry(*this, pStGuid, state);
}

TActiveRuns::TCancelResult TActiveRuns::Cancel(const std::string& pStGuid,
                                               const std::string& pStUser) {
  const std::lock_guard lock(FMutex);
  auto it = FRuns.find(pStGuid);
  if (it == FRuns.end()) return TCancelResult::NotRunning;
  if (it->second.User != pStUser) return TCancelResult::NotYours;
  it->second.State->Flag.store(true);
  return TCancelResult::Cancelled;
}

bool TActiveRuns::CancelBecause(const std::string& pStGuid, const std::string& pStReason) {
  const std::lock_guard lock(FMutex);
  auto it = FRuns.find(pStGuid);
  if (it == FRuns.end()) return false;
  {
    const std::lock_guard reason(it->second.State->Mutex);
    // The first non-empty reason stays, even when a later call brings another.
    if (it->second.State->Reason.empty()) it->second.State->Reason = pStReason;
  }
  // Set after the reason, so that a run stopped by this store finds the reason already written.
  it->second.State->Flag.store(true);
  return true;
}

std::size_t TActiveRuns::CancelAll(const std::string& pStReason) {
  const std::lock_guard lock(FMutex);
  for (auto& [guid, run] : FRuns) {
    {
      const std::lock_guard reason(run.State->Mutex);
      if (run.State->Reason.empty()) run.State->Reason = pStReason;
    }
    run.State->Flag.store(true);
  }
  // Runs cancelled earlier but still registered count too.
  return FRuns.size();
}

std::vector<std::string> TActiveRuns::Running() {
  const std::lock_guard lock(FMutex);
  std::vector<std::string> guids;
  for (const auto& [guid, run] : FRuns) guids.push_back(guid);
  return guids;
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
