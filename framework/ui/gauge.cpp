/*
 * Draws a progress bar from a range, a position and two colours. The setters keep minimum <=
 * progress <= maximum, which PercentDone and paintEvent rely on for results that stay within 0 to
 * 100 percent and within the frame. Each setter ends in update(), which queues a repaint, so
 * several changes in a row can be painted once.
 */
#include <velora/framework/ui/gauge.h>

#include <QPainter>

#include <algorithm>

#include <velora/framework/ui/ui_text.h>

namespace velora {

TGauge::TGauge(QWidget* pParent) : QWidget(pParent) { setFont(SuiteFont(11, true)); }

void TGauge::SetMinValue(int32_t pInValue) {
  FInMin = pInValue;
  // A minimum above the maximum pushes the maximum up: from 0 to 100, setting 150 gives the empty
  // range 150 to 150 with progress 150.
  FInMax = std::max(FInMax, FInMin);
  FInProgress = std::clamp(FInProgress, FInMin, FInMax);
  update();
}

void TGauge::SetMaxValue(int32_t pInValue) {
  FInMax = pInValue;
  FInMin = std::min(FInMin, FInMax);
  FInProgress = std::clamp(FInProgress, FInMin, FInMax);
  update();
}

void TGauge::SetProgress(int32_t pInValue) {
  FInProgress = std::clamp(pInValue, FInMin, FInMax);
  update();
}

void TGauge::SetForeColor(uint32_t pColor) {
  FForeColor = pColor;
  update();
}

void TGauge::SetBackColor(uint32_t pColor) {
  FBackColor = pColor;
  update();
}

int TGauge::PercentDone() const noexcept {
  // The full int32_t range does not fit in 32 bits, so the subtraction is done in 64.
  const int64_t range = static_cast<int64_t>(FInMax) - FInMin;
  if (range <= 0) return 0;
  return static_cast<int>((static_cast<int64_t>(FInProgress) - FInMin) * 100 / range);
}

QColor TGauge::ToQColor(uint32_t pColor) {
  return QColor(static_cast<int>(pColor & 0xFF), static_cast<int>((pColor >> 8) & 0xFF),
                static_cast<int>((pColor >> 16) & 0xFF));
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect();
  const QRect inside = frame.adjusted(1, 1, -1, -1);
  const QColor fore = ToQColor(FForeColor);
  const QColor back = ToQColor(FBackColor);
  painter.fillRect(inside, back);
  const int64_t range = static_cast<int64_t>(FInMax) - FInMin;
  // With 198 pixels inside the frame and progress 5 of 10, the bar is 5 * 198 / 10 = 99 pixels
  // wide.
  const int done = range <= 0 ? 0
                              : static_cast<int>((static_cast<int64_t>(FInProgress) - FInMin) *
                                                 inside.width() / range);
  const QRect bar(inside.left(), inside.top(), done, inside.height());
  painter.fillRect(bar, fore);
  painter.setPen(Qt::black);
  painter.drawRect(frame.adjusted(0, 0, -1, -1));

  // The percentage in the middle, in the other part's colour on each side of the bar's end.
  const QString text = QString::number(PercentDone()) + QLatin1Char('%');
  painter.setFont(font());
  // The text is drawn twice at the same place, each time clipped to one side of the bar's end, so
  // a digit can change colour halfway.
  painter.setClipRect(bar);
  painter.setPen(back);
  painter.drawText(inside, Qt::AlignCenter, text);
  painter.setClipRect(QRect(bar.right() + 1, inside.top(), inside.width() - done, inside.height()));
  painter.setPen(fore);
  painter.drawText(inside, Qt::AlignCenter, text);
}

}  // namespace velora
