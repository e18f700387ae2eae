#include <gtest/gtest.h>
#include <velora/integration/run_sweeper.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace velora {
namespace {

// The sweep runs on its own thread, again and again; a failing one is reported and the next
// one still comes; the destructor stops and joins the thread.
TEST(RunSweeper, SweepsAgainAndAgainOnItsThreadReportsFailuresAndStopsSeveralThreads) {
  std::mutex mutex;
  std::condition_variable changed;
  int sweeps = 0;
  std::vector<std::string> reports;
  {
    TRunSweeper sweeper(
        [&]() -> int64_t {
          std::lock_guard lock(mutex);
          ++sweeps;
          changed.notify_all();
          if (sweeps == 2) throw std::runtime_error("base de datos caída");
          return 0;
        },
        std::chrono::milliseconds(1),
        [&](const std::string& pStFailure) {
          std::lock_guard lock(mutex);
          reports.push_back(pStFailure);
        });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return sweeps >= 4; }));
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(reports, std::vector<std::string>{"base de datos caída"});
}

TEST(RunSweeper, SweepNowRunsOnTheCallersThreadAndNeverThrows) {
  std::vector<std::string> reports;
  TRunSweeper sweeper([]() -> int64_t { throw std::runtime_error("sin conexión"); },
                      std::chrono::hours(1),
                      [&](const std::string& pStFailure) { reports.push_back(pStFailure); });
  EXPECT_NO_THROW(sweeper.SweepNow());
  EXPECT_EQ(reports, std::vector<std::string>{"sin conexión"});
}

}  // namespace
}  // namespace velora
