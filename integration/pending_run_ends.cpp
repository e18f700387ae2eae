/*
 * Holds run ends in memory behind one mutex and hands them to the registry again on request,
 * requeuing those whose write throws.
 */
#include <velora/integration/pending_run_ends.h>

#include <exception>
#include <utility>

namespace velora {

void TPendingRunEnds::Keep(TRunEnd pEnd) {
  std::lock_guard lock(FMutex);
  FEnds.push_back(std::move(pEnd));
}

int TPendingRunEnds::WriteAll(TRunRegistry& pRegistry) {
  std::vector<TRunEnd> ends;
  {
    // Swapping the list out lets Finish run without the mutex, so Keep does not wait on the
    // database.
    std::lock_guard lock(FMutex);
    ends.swap(FEnds);
  }
  int written = 0;
  std::vector<TRunEnd> still;
  for (TRunEnd& end : ends) {
    try {
      pRegistry.Finish(end.Guid, end.Status, end.Counts, end.End, end.ExitText);
      ++written;
    } catch (const std::exception&) {
      still.push_back(std::move(end));
    }
  }
  if (!still.empty()) {
    std::lock_guard lock(FMutex);
    // Ends kept meanwhile are newer, so they go behind the failed ones.
    still.insert(still.end(), std::make_move_iterator(FEnds.begin()),
                 std::make_move_iterator(FEnds.end()));
    FEnds.swap(still);
  }
  return written;
}

std::size_t TPendingRunEnds::Count() const {
  std::lock_guard lock(FMutex);
  return FEnds.size();
}

}  // namespace velora
