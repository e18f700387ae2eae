#pragma once
// The ends of runs that the server could not write into their run rows (the database was gone
// or full when they ended): kept while the server lives and written as soon as the database
// answers again, so that a run's row ends with its true state and counts, not with the failure
// that the lease sweep would give it. Safe for several threads.
//   pending.Keep({guid, TRunStatus::Succeeded, counts, end, text});
//   pending.WriteAll(registry);   // on the sweeper's thread, before each sweep

#include <velora/platform/api.h>
#include <velora/integration/run_registry.h>

#include <mutex>
#include <string>
#include <vector>

namespace velora {

struct TRunEnd {
  std::string Guid;
  TRunStatus Status = TRunStatus::Failed;
  TRunCounts Counts;
  TDateTime End;
  std::string ExitText;
};

class VELORA_API TPendingRunEnds {
 public:
  void Keep(TRunEnd pEnd);
  // Writes the kept ends, oldest first; the ones that fail again stay kept. Answers how many
  // were written.
  int WriteAll(TRunRegistry& pRegistry);
  std::size_t Count() const;

 private:
  mutable std::mutex FMutex;
  std::vector<TRunEnd> FEnds;
};

}  // namespace velora
