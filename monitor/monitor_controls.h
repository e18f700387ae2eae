#pragma once
// What the statistics monitor draws on, as small interfaces that the window layer implements
// with its widgets and a terminal with its own text: a gauge, labels and timers. The plain
// forms here keep their state only, for headless runs and tests, and a timer loop drives
// timers where no window system does.
//   TTimerLoop loop;                        // the terminal's or a test's
//   auto timer = loop.CreateTimer();
//   timer->SetInterval(10s); timer->SetOnTimer(refresh); timer->SetEnabled(true);
//   loop.RunDue();                          // runs what is due now

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <memory>
#include <string>

#include <velora/platform/api.h>

namespace velora {

// A colour as the gauge takes it: red + 256 * green + 65536 * blue.
using TColor = uint32_t;
constexpr TColor RGB(uint8_t pRed, uint8_t pGreen, uint8_t pBlue) noexcept {
  return pRed + 256u * pGreen + 65536u * pBlue;
}

class VELORA_API IGauge {
 public:
  virtual ~IGauge();
  virtual int32_t MaxValue() const = 0;
  virtual void SetMaxValue(int32_t pInValue) = 0;
  virtual int32_t Progress() const = 0;
  virtual void SetProgress(int32_t pInValue) = 0;
  virtual TColor ForeColor() const = 0;
  virtual void SetForeColor(TColor pColor) = 0;
  virtual void Repaint() = 0;
};

class VELORA_API ILabel {
 public:
  virtual ~ILabel();
  virtual const std::string& Caption() const = 0;
  virtual void SetCaption(std::string pStValue) = 0;
};

class VELORA_API ITimer {
 public:
  virtual ~ITimer();
  virtual void SetInterval(std::chrono::milliseconds pInterval) = 0;
  virtual std::chrono::milliseconds Interval() const = 0;
  // Enabling starts a new interval; the handler runs on the thread that drives the timers.
  virtual void SetEnabled(bool pBoValue) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetOnTimer(std::function<void()> pHandler) = 0;
};

class VELORA_API ITimerFactory {
 public:
  virtual ~ITimerFactory();
  virtual std::unique_ptr<ITimer> CreateTimer() = 0;
};

class VELORA_API TPlainGauge : public IGauge {
 public:
  int32_t MaxValue() const override { return FMax; }
  void SetMaxValue(int32_t pInValue) override { FMax = pInValue; }
  int32_t Progress() const override { return FProgress; }
  void SetProgress(int32_t pInValue) override { FProgress = pInValue; }
  TColor ForeColor() const override { return FColor; }
  void SetForeColor(TColor pColor) override { FColor = pColor; }
  void Repaint() override { ++FRepaints; }
  int Repaints() const noexcept { return FRepaints; }

 private:
  int32_t FMax = 100;
  int32_t FProgress = 0;
  TColor FColor = 0;
  int FRepaints = 0;
};

class VELORA_API TPlainLabel : public ILabel {
 public:
  const std::string& Caption() const override { return FCaption; }
  void SetCaption(std::string pStValue) override { FCaption = std::move(pStValue); }

 private:
  std::string FCaption;
};

// Timers driven by whoever calls RunDue: a terminal's wait loop, or a test with its own clock.
class VELORA_API TTimerLoop : public ITimerFactory {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  explicit TTimerLoop(TClock pClock = [] { return std::chrono::steady_clock::now(); });
  ~TTimerLoop() override;

  std::unique_ptr<ITimer> CreateTimer() override;
  // Runs the handler of every enabled timer whose interval has passed, once, and starts its
  // next interval. Answers how many ran.
  int RunDue();
  // The time until the next timer is due (zero when one is due; nullopt-like max when none).
  std::chrono::milliseconds UntilNextDue() const;

 private:
  class TLoopTimer;
  friend class TLoopTimer;
  TClock FClock;
  std::set<TLoopTimer*> FTimers;
};

}  // namespace velora
