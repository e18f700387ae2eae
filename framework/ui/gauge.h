#pragma once
// TGauge: the classic sample gauge. A bar in the foreground colour over the background colour,
// as wide as the progress's share of the range, and the percentage done in the middle, drawn
// in the background colour over the bar and in the foreground colour elsewhere.
//   auto* gge = new TGauge(parent);
//   gge->SetMaxValue(10); gge->SetProgress(5);  // "50%"
//   gge->SetForeColor(0x00FF00);                 // red + 256 * green + 65536 * blue

#include <QColor>
#include <QWidget>

#include <cstdint>

#include <velora/platform/api.h>

namespace velora {

class VELORA_API TGauge : public QWidget {
 public:
  explicit TGauge(QWidget* pParent);

  int32_t MinValue() const noexcept { return FInMin; }
  void SetMinValue(int32_t pInValue);
  int32_t MaxValue() const noexcept { return FInMax; }
  void SetMaxValue(int32_t pInValue);
  int32_t Progress() const noexcept { return FInProgress; }
  // Kept within the range, as the classic gauge keeps it.
  void SetProgress(int32_t pInValue);
  // Colours as the suite writes them: red + 256 * green + 65536 * blue.
  uint32_t ForeColor() const noexcept { return FForeColor; }
  void SetForeColor(uint32_t pColor);
  uint32_t BackColor() const noexcept { return FBackColor; }
  void SetBackColor(uint32_t pColor);
  // The whole percent done, rounded down; 0 for an empty range.
  int PercentDone() const noexcept;

  static QColor ToQColor(uint32_t pColor);

 protected:
  void paintEvent(QPaintEvent* pEvent) override;

 private:
  int32_t FInMin = 0;
  int32_t FInMax = 100;
  int32_t FInProgress = 0;
  uint32_t FForeColor = 0x000000;  // black, the classic default
  uint32_t FBackColor = 0xFFFFFF;  // white
};

}  // namespace velora
