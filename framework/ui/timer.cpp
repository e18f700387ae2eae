#include <velora/framework/ui/timer.h>

#include <QPointer>

namespace velora {

TTimer::TTimer(QObject* pParent) : QObject(pParent) {
  FTimer.setTimerType(Qt::CoarseTimer);
  FTimer.setSingleShot(true);
  connect(&FTimer, &QTimer::timeout, this, [this] { Fire(); });
}

void TTimer::SetInterval(std::chrono::milliseconds pInterval) {
  FInterval = pInterval;
  if (FBoEnabled) FTimer.start(FInterval);
}

void TTimer::SetEnabled(bool pBoValue) {
  FBoEnabled = pBoValue;
  if (FBoEnabled) {
    FTimer.start(FInterval);
  } else {
    FTimer.stop();
  }
}

// Single-shot and restarted after the handler: a handler that takes long (or opens a modal box)
// never finds firings queued up behind it.
void TTimer::Fire() {
  ++FInFirings;
  const QPointer<TTimer> alive(this);
  if (FOnTimer) FOnTimer();
  // The handler may have freed the timer's owner, and the timer with it.
  if (!alive) return;
  if (FBoEnabled && !FTimer.isActive()) FTimer.start(FInterval);
}

}  // namespace velora
