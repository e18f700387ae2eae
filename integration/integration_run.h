#pragma once
// One integration run: every selected row is checked for its creation type and created in the
// business system (or found there already), its failures go to the error log under the
// session, its progress to GN_RGPRO and its outcome to the run registry.
//
// Nothing is lost or doubled: a row counts as created only once the business system has made
// it durable (the target's Commit, before every progress write and at the end). When the target
// loses a group (a commit that fails, a transaction the database ended by itself), the rows it
// says it kept count and the others are tried once more in a group of their own; when that is lost too, they are logged failed with
// the reason and the run ends ("interrumpida"). A run that stops half-way leaves the rest for
// the next run, which finds what is there and creates the remainder. A row that fails is logged
// and the run goes on; a business system that stops answering (MaxTransientInARow rows in a
// row) ends the run as failed. Every checkpoint also writes the counts into the run row.

#include <velora/data/sdatabase.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/platform/api.h>
#include <velora/integration/business_system.h>
#include <velora/integration/pending_run_ends.h>
#include <velora/integration/person_records.h>
#include <velora/integration/run_registry.h>
#include <velora/integration/selection_source.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace velora {

struct TRunRequest {
  TCreationType Type = TCreationType::SocioNegocio;
  int32_t SessionId = 0;
  std::string Guid;
  int16_t Company = 0;
  std::string User;
  std::string Program;
};

// Result codes of a run, as procesar answers them.
enum TRunResultCode : int32_t {
  kRunSucceeded = 0,   // every row created or already present
  kRunRowsFailed = 1,  // some rows failed; the others are in
  kRunCancelled = 2,   // stopped by a cancel after the current row
  kRunAborted = 3,     // the run itself failed (business system gone, database failure)
};

struct TRunOutcome {
  int32_t Result = kRunSucceeded;
  std::string Message;  // "" on success, else what went wrong and how many rows failed
  std::string LogText;  // one line, readable alone: the counts and the elapsed time
  TRunStatus Status = TRunStatus::Succeeded;
  TRunCounts Counts;
};

class VELORA_API TIntegrationRun {
 public:
  struct TSettings {
    // The longest the monitor waits for a progress write; writes also come at the end.
    std::chrono::milliseconds ProgressEvery{250};
    int MaxTransientInARow = 3;
    // The most rows answered and not yet made durable: past it the group is committed before
    // the next checkpoint, so that what a run holds does not grow with the speed of its target.
    std::size_t MaxGroupRows = 8192;
    // Why a cancel came (the server's stop, say), for the run's exit text; empty for none.
    std::function<std::string()> CancelReason;
    // How long the run row's lease lasts from each checkpoint (TRunRegistry).
    std::chrono::seconds Lease = TRunRegistry::kDefaultLease;
    // The run's last writes (progress row, cached log rows, the run row's end) are tried this
    // often, with this pause between tries, before the run gives up on them.
    int EndWriteTries = 5;
    std::chrono::milliseconds EndWritePause{500};
    std::function<void(std::chrono::milliseconds)> Pause = [](std::chrono::milliseconds pWait) {
      std::this_thread::sleep_for(pWait);
    };
    // Takes the end of a run whose row could not be written after those tries, to write it
    // once the database answers again (the server's TPendingRunEnds); none: the end is lost and
    // the lease sweep ends the row.
    std::function<void(TRunEnd)> KeepEnd;
  };

  // pNow gives the server's time. pSuite must not be in a transaction: each progress and
  // registry write is committed at once.
  TIntegrationRun(SDatabase& pSuite, IBusinessSystem& pTarget, TDtmGnLibre& pLibrary,
                  std::function<TDateTime()> pNow, TSettings pSettings);

  // Runs every row; pCancel is read before each call to the target (one row, or the records
  // handed over together to a target that takes several), and the run row's cancel request
  // (asked through any server) at each checkpoint. Failures of the run itself come back in
  // the outcome (kRunAborted), never as an exception, once the run is registered; a GUID that
  // is already registered raises before anything is done.
  // The rows are read and checked a few batches ahead of their creates, on a thread of their
  // own (TRowPreparer), so pRows is read by that thread only; pRows.Total() is the run's total
  // from its first progress write on. A row that cannot be read fails the run, after the rows
  // before it; a cancel drops the rows read ahead.
  TRunOutcome Execute(const TRunRequest& pRequest, ISelectionSource& pRows,
                      const std::atomic<bool>& pCancel);
  TRunOutcome Execute(const TRunRequest& pRequest, const std::vector<TSelectionRow>& pRows,
                      const std::atomic<bool>& pCancel);

 private:
  SDatabase& FSuite;
  IBusinessSystem& FTarget;
  TDtmGnLibre& FLibrary;
  std::function<TDateTime()> FNow;
  TSettings FSettings;
};

}  // namespace velora
