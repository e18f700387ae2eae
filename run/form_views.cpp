/*
 * Wraps a TTimer behind the monitor's timer interface and counts its firings in an integer shared
 * with the factory that made it.
 */
#include <velora/run/form_views.h>

#include <velora/framework/ui/timer.h>

namespace velora {
namespace {

class TQtTimer : public ITimer {
 public:
  explicit TQtTimer(std::shared_ptr<int> pFirings) : FFirings(std::move(pFirings)) {}
  void SetInterval(std::chrono::milliseconds pInterval) override { FTimer.SetInterval(pInterval); }
  std::chrono::milliseconds Interval() const override { return FTimer.Interval(); }
  void SetEnabled(bool pBoValue) override { FTimer.SetEnabled(pBoValue); }
  bool Enabled() const override { return FTimer.Enabled(); }
  void SetOnTimer(std::function<void()> pHandler) override {
    // The count goes up before the handler runs, even when that is empty, but not until SetOnTimer
    // has been called.
    FTimer.SetOnTimer([this, handler = std::move(pHandler)] {
      ++*FFirings;
      if (handler) handler();
    });
  }

 private:
  // Shared ownership keeps the counter valid for a timer that outlives its factory.
  std::shared_ptr<int> FFirings;
  TTimer FTimer;
};

}  // namespace

std::unique_ptr<ITimer> TQtTimers::CreateTimer() { return std::make_unique<TQtTimer>(FFirings); }

}  // namespace velora
