/*
 * Calls the sweep callback on a background thread after each interval, until the destructor sets
 * the stop flag, wakes the thread and joins it. The first check there comes one interval after
 * construction.
 */
#include <velora/integration/run_sweeper.h>

#include <exception>
#include <utility>

namespace velora {

TRunSweeper::TRunSweeper(std::function<int64_t()> pSweep, std::chrono::milliseconds pInterval,
                         std::function<void(const std::string&)> pReport)
    : FSweep(std::move(pSweep)), FInterval(pInterval), FReport(std::move(pReport)) {
  FThread = std::thread([this] { Loop(); });
}

TRunSweeper::~TRunSweeper() {
  {
    std::lock_guard lock(FMutex);
    FStop = true;
  }
  FWake.notify_all();
  FThread.join();
}

void TRunSweeper::SweepNow() noexcept {
  try {
    FSweep();
  } catch (const std::exception& e) {
    try {
      FReport(e.what());
    } catch (...) {
      // A report that fails leaves nothing else to tell.
    }
  }
}

void TRunSweeper::Loop() {
  std::unique_lock lock(FMutex);
  while (!FWake.wait_for(lock, FInterval, [this] { return FStop; })) {
    // The sweep runs without the mutex, so the destructor can set FStop meanwhile; the next
    // wait_for then returns at once.
    lock.unlock();
    SweepNow();
    lock.lock();
  }
}

}  // namespace velora
