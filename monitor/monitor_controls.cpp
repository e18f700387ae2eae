/*
 * Drives timers without a window system. Each timer enters itself in its loop's set and leaves it
 * when destroyed; RunDue compares due times with the loop's clock and calls the handlers on the
 * caller's thread. Nothing is locked, so a loop and its timers belong to one thread.
 */
#include <velora/monitor/monitor_controls.h>

#include <algorithm>
#include <vector>

namespace velora {

IGauge::~IGauge() = default;
ILabel::~ILabel() = default;
ITimer::~ITimer() = default;
ITimerFactory::~ITimerFactory() = default;

class TTimerLoop::TLoopTimer : public ITimer {
 public:
  explicit TLoopTimer(TTimerLoop& pLoop) : FLoop(&pLoop) { FLoop->FTimers.insert(this); }
  ~TLoopTimer() override {
    if (FLoop) FLoop->FTimers.erase(this);
  }
  void SetInterval(std::chrono::milliseconds pInterval) override {
    FInterval = pInterval;
    if (FEnabled) Restart();
  }
  std::chrono::milliseconds Interval() const override { return FInterval; }
  void SetEnabled(bool pBoValue) override {
    FEnabled = pBoValue;
    if (FEnabled) Restart();
  }
  bool Enabled() const override { return FEnabled; }
  void SetOnTimer(std::function<void()> pHandler) override { FHandler = std::move(pHandler); }

  void Restart() { FDue = FLoop->FClock() + FInterval; }
  bool Due(std::chrono::steady_clock::time_point pNow) const { return FEnabled && pNow >= FDue; }
  std::chrono::steady_clock::time_point DueAt() const { return FDue; }
  void Fire() {
    // Restarted before the handler runs, so the handler can still disable the timer or change its
    // interval. Missed intervals are not made up: a 10 s timer served 35 s late fires once and is
    // next due 10 s from then.
    Restart();
    if (FHandler) FHandler();
  }
  void Detach() noexcept { FLoop = nullptr; }

 private:
  TTimerLoop* FLoop;
  std::chrono::milliseconds FInterval{1000};
  bool FEnabled = false;
  std::function<void()> FHandler;
  std::chrono::steady_clock::time_point FDue{};
};

TTimerLoop::TTimerLoop(TClock pClock) : FClock(std::move(pClock)) {}

TTimerLoop::~TTimerLoop() {
  // Timers may outlive the loop. A detached one can still be disabled and destroyed, but not
  // enabled, as Restart needs the loop's clock.
  for (TLoopTimer* timer : FTimers) timer->Detach();
}

std::unique_ptr<ITimer> TTimerLoop::CreateTimer() { return std::make_unique<TLoopTimer>(*this); }

int TTimerLoop::RunDue() {
  const auto now = FClock();
  // Collected first, because a handler may create or free timers and so change the set during the
  // walk.
  std::vector<TLoopTimer*> due;
  for (TLoopTimer* timer : FTimers) {
    if (timer->Due(now)) due.push_back(timer);
  }
  int ran = 0;
  for (TLoopTimer* timer : due) {
    // A handler may free or stop another timer of the loop.
    if (FTimers.count(timer) && timer->Due(now)) {
      timer->Fire();
      ++ran;
    }
  }
  return ran;
}

std::chrono::milliseconds TTimerLoop::UntilNextDue() const {
  const auto now = FClock();
  auto next = std::chrono::milliseconds::max();
  for (const TLoopTimer* timer : FTimers) {
    if (!timer->Enabled()) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timer->DueAt() - now);
    // An overdue timer gives a negative rest, say -5 ms, which is answered as 0.
    next = std::min(next, std::max(left, std::chrono::milliseconds(0)));
  }
  return next;
}

}  // namespace velora
