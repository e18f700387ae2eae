#pragma once
// The threads of this process at one moment, to check that some work left none of its own
// behind. Threads that were there before may end meanwhile (a pool trimming itself, a
// sanitizer's helper), so only threads started after the snapshot count:
//   const testing::TThreadSnapshot before;
//   ... work that starts and should join its threads ...
//   EXPECT_THAT(before.NewcomersOnceSettled(), ::testing::IsEmpty());

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velora::testing {

class TThreadSnapshot {
 public:
  TThreadSnapshot() : FBefore(SettledTids()) {}

  // Threads now alive that were not at the snapshot.
  std::vector<std::string> Newcomers() const {
    std::vector<std::string> newcomers;
    for (const std::string& tid : Tids())
      if (!FBefore.count(tid)) newcomers.push_back(tid);
    return newcomers;
  }

  // A joined thread leaves the kernel's task list a moment after the join returns, so the
  // newcomers are asked again until they are gone or pInLimit has passed.
  std::vector<std::string> NewcomersOnceSettled(
      std::chrono::milliseconds pInLimit = std::chrono::seconds(5)) const {
    const auto deadline = std::chrono::steady_clock::now() + pInLimit;
    std::vector<std::string> newcomers = Newcomers();
    while (!newcomers.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
      newcomers = Newcomers();
    }
    return newcomers;
  }

 private:
  // ThreadSanitizer starts its helper thread at the process's first thread start: one started
  // and joined here puts it there before the snapshot, so that it is never a newcomer.
  static std::set<std::string> SettledTids() {
    std::thread([] {}).join();
    return Tids();
  }

  static std::set<std::string> Tids() {
    std::set<std::string> tids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
      tids.insert(entry.path().filename().string());
    return tids;
  }

  std::set<std::string> FBefore;
};

}  // namespace velora::testing
