/*
 * Runs a producer and a consumer over one bounded queue. The reader thread turns each source row
 * into a prepared row, fills a batch and queues it through Deliver, while the run takes batches
 * with NextBatch. One mutex guards the queue and the flags, and one condition variable serves both
 * sides, so each wait tests its own condition.
 */
#include <velora/platform/text.h>
#include <velora/integration/row_preparer.h>

#include <utility>

namespace velora {
namespace {

std::string ColumnText(const TRowView& pRow, const char* pStColumn) {
  const Variant& value = pRow.Column(pStColumn);
  if (const std::string* held = value.HeldText()) return Trim(*held);
  return value.IsEmptyOrNull() ? std::string() : Trim(value.AsString());
}

}  // namespace

TPreparedRow PrepareRow(TCreationType pType, const TRowView& pRow) {
  TPreparedRow prepared;
  auto take = [&](auto pChecked) {
    std::visit(
        [&](auto& pAlternative) {
          // Copied before the move below, which may empty the alternative's own code.
          prepared.Code = pAlternative.Code;
          prepared.Checked = std::move(pAlternative);
        },
        pChecked);
  };
  if (pType == TCreationType::Empleado) {
    take(EmployeeFromRow(pRow));
  } else {
    take(PartnerFromRow(pRow));
  }
  const Variant& code = pRow.Column("COD_EMPL");
  prepared.PersonCode = code.IsNumeric() ? code.AsDouble() : 0;
  prepared.PersonName = Trim(ColumnText(pRow, "NOM_EMPL") + " " + ColumnText(pRow, "APE_EMPL"));
  return prepared;
}

TRowPreparer::TRowPreparer(TCreationType pType, ISelectionSource& pRows)
    : FType(pType), FRows(pRows), FThread([this] { Read(); }) {}

TRowPreparer::~TRowPreparer() {
  {
    // Set under the mutex, or a thread about to sleep could miss the wake-up and the join would
    // hang.
    const std::lock_guard lock(FMutex);
    FBoStop = true;
  }
  FChanged.notify_all();
  FThread.join();
}

bool TRowPreparer::Deliver(std::vector<TPreparedRow>& pBatch) {
  std::unique_lock lock(FMutex);
  // With four batches of 256 queued, 1024 rows, the reader sleeps until NextBatch makes room or
  // the destructor stops it.
  FChanged.wait(lock, [&] { return FBoStop || FReady.size() < kBatchesAhead; });
  if (FBoStop) return false;
  FReady.push_back(std::move(pBatch));
  pBatch = {};
  lock.unlock();
  FChanged.notify_all();
  return true;
}

void TRowPreparer::Read() noexcept {
  std::vector<TPreparedRow> batch;
  std::exception_ptr failure;
  try {
    for (const TRowView* row = FRows.Next(); row != nullptr; row = FRows.Next()) {
      if (batch.empty()) batch.reserve(kBatchRows);
      batch.push_back(PrepareRow(FType, *row));
      if (batch.size() == kBatchRows && !Deliver(batch)) return;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The rows read before a failure go first.
  try {
    // A fetch that fails on row 601 still hands over 256, 256 and then these 88 rows.
    if (!batch.empty() && !Deliver(batch)) return;
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  // Both are set under one lock after the last batch is queued, so a run that sees the end also
  // sees the failure.
  std::unique_lock lock(FMutex);
  FBoRead = true;
  FFailure = failure;
  lock.unlock();
  FChanged.notify_all();
  // The thread lasts as long as the preparer, so that a process that leaves while its run is
  // still creating (a second interrupt) leaves no finished thread behind that nobody joined.
  lock.lock();
  FChanged.wait(lock, [&] { return FBoStop; });
}

std::span<TPreparedRow> TRowPreparer::NextBatch() {
  std::unique_lock lock(FMutex);
  FChanged.wait(lock, [&] { return !FReady.empty() || FBoRead; });
  if (FReady.empty()) {
    FCurrent.clear();
    // The exchange clears the failure, so a later call returns empty instead of raising again.
    if (FFailure) std::rethrow_exception(std::exchange(FFailure, nullptr));
    return {};
  }
  FCurrent = std::move(FReady.front());
  FReady.pop_front();
  lock.unlock();
  FChanged.notify_all();
  return FCurrent;
}

}  // namespace velora
