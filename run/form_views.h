#pragma once
// The statistics monitor's controls on the form's widgets: its labels and gauge through the
// monitor's small interfaces, and its timers as Qt timers of the window's thread.
//   TLabelView info(*LblNomEmpl);
//   TQtTimers timers; SetMonitorTimers(&timers);

#include <memory>
#include <string>

#include <velora/framework/ui/gauge.h>
#include <velora/framework/ui/label.h>
#include <velora/monitor/monitor_controls.h>
#include <velora/platform/api.h>

namespace velora {

class VELORA_API TLabelView : public ILabel {
 public:
  explicit TLabelView(TLabel& pLabel) noexcept : FLabel(pLabel) {}
  const std::string& Caption() const override { return FLabel.Caption(); }
  void SetCaption(std::string pStValue) override { FLabel.SetCaption(std::move(pStValue)); }

 private:
  TLabel& FLabel;
};

class VELORA_API TGaugeView : public IGauge {
 public:
  explicit TGaugeView(TGauge& pGauge) noexcept : FGauge(pGauge) {}
  int32_t MaxValue() const override { return FGauge.MaxValue(); }
  void SetMaxValue(int32_t pInValue) override { FGauge.SetMaxValue(pInValue); }
  int32_t Progress() const override { return FGauge.Progress(); }
  void SetProgress(int32_t pInValue) override { FGauge.SetProgress(pInValue); }
  TColor ForeColor() const override { return FGauge.ForeColor(); }
  void SetForeColor(TColor pColor) override { FGauge.SetForeColor(pColor); }
  void Repaint() override { FGauge.repaint(); }

 private:
  TGauge& FGauge;
};

// Timers that fire through the event loop of the thread that creates them.
class VELORA_API TQtTimers : public ITimerFactory {
 public:
  std::unique_ptr<ITimer> CreateTimer() override;
  // Firings of every timer made here so far (tests check that none fires after a stop).
  int Firings() const noexcept { return *FFirings; }

 private:
  std::shared_ptr<int> FFirings = std::make_shared<int>(0);
};

}  // namespace velora
