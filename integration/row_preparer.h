#pragma once
// The rows of a run, read from the selection and checked ahead of their creates on a thread of
// the reader's own, so that the reading, the checks and the building of each record overlap
// with the business system's work instead of adding to it. At most BatchesAhead batches of
// BatchRows rows wait at any time, whatever the size of the selection.
//   TRowPreparer rows(TCreationType::Empleado, selection);
//   for (auto batch = rows.NextBatch(); !batch.empty(); batch = rows.NextBatch()) ...
//   // a reading failure is raised in its place

#include <velora/platform/api.h>
#include <velora/integration/person_records.h>
#include <velora/integration/selection_source.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace velora {

// A selected row as the run needs it once read: checked into its record, or its problems.
struct TPreparedRow {
  std::variant<TRowProblems, TBusinessPartner, TEmployeeHire> Checked;
  std::string Code;       // the employee code as the business system keys it, as far as it reads
  double PersonCode = 0;  // COD_EMPL as a number for the progress row; 0 when it is none
  std::string PersonName;  // "NOM_EMPL APE_EMPL", trimmed, for the progress row
};

VELORA_API TPreparedRow PrepareRow(TCreationType pType, const TRowView& pRow);

class VELORA_API TRowPreparer {
 public:
  static constexpr std::size_t kBatchRows = 256;
  static constexpr std::size_t kBatchesAhead = 4;

  // Starts reading pRows, which must outlive the preparer and is read by its thread only.
  TRowPreparer(TCreationType pType, ISelectionSource& pRows);
  // Stops the reading (at the end of the batch being read) and waits for it.
  ~TRowPreparer();
  TRowPreparer(const TRowPreparer&) = delete;
  TRowPreparer& operator=(const TRowPreparer&) = delete;

  // The next rows, the caller's to change or move from until the next call; empty after the
  // last. What failed while the rows were read (a cursor's fetch, a conversion) is raised once,
  // after the rows read before it.
  std::span<TPreparedRow> NextBatch();

 private:
  void Read() noexcept;
  // Hands a batch to the run, waiting while BatchesAhead are waiting; false once stopped.
  bool Deliver(std::vector<TPreparedRow>& pBatch);

  const TCreationType FType;
  ISelectionSource& FRows;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<std::vector<TPreparedRow>> FReady;  // under FMutex, as the three below
  bool FBoRead = false;                          // the last batch is in FReady
  std::exception_ptr FFailure;
  bool FBoStop = false;
  std::vector<TPreparedRow> FCurrent;  // the run's batch
  std::thread FThread;  // last: starts once everything above is made
};

}  // namespace velora
