#pragma once
// Ends the runs whose owner died: at start and then every interval, the runs still "running"
// whose lease has lapsed are marked failed (TRunRegistry::FailAbandoned). The check runs on a
// thread of its own that the destructor stops and joins.
//   TRunSweeper sweeper([&] { return pool.Acquire(); }, std::chrono::seconds(30), ...);

#include <velora/data/sdatabase.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velora {

class VELORA_API TRunSweeper {
 public:
  // pSweep does one check (it answers how many runs it ended; its failures go to pReport, and
  // the next interval tries again).
  TRunSweeper(std::function<int64_t()> pSweep, std::chrono::milliseconds pInterval,
              std::function<void(const std::string&)> pReport);
  ~TRunSweeper();
  TRunSweeper(const TRunSweeper&) = delete;
  TRunSweeper& operator=(const TRunSweeper&) = delete;

  // One check now, on the caller's thread (the start-up check).
  void SweepNow() noexcept;

 private:
  void Loop();

  std::function<int64_t()> FSweep;
  std::chrono::milliseconds FInterval;
  std::function<void(const std::string&)> FReport;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStop = false;
  std::thread FThread;
};

}  // namespace velora
