#pragma once
// TTimer: the suite's timer over Qt's. It fires on the thread that owns it, through the event
// loop; enabling it starts a new interval, and a handler that runs long delays the next firing
// instead of piling them up.
//   TTimer timer;
//   timer.SetInterval(std::chrono::seconds(10));
//   timer.SetOnTimer([&] { ActEstado(); });
//   timer.SetEnabled(true);

#include <QTimer>

#include <chrono>
#include <functional>

#include <velora/platform/api.h>

namespace velora {

class VELORA_API TTimer : public QObject {
 public:
  explicit TTimer(QObject* pParent = nullptr);

  std::chrono::milliseconds Interval() const noexcept { return FInterval; }
  void SetInterval(std::chrono::milliseconds pInterval);
  bool Enabled() const noexcept { return FBoEnabled; }
  void SetEnabled(bool pBoValue);
  void SetOnTimer(std::function<void()> pHandler) { FOnTimer = std::move(pHandler); }
  // How many times it has fired (for tests that check that a stopped timer stays silent).
  int Firings() const noexcept { return FInFirings; }

 private:
  void Fire();

  QTimer FTimer;
  std::chrono::milliseconds FInterval{1000};
  bool FBoEnabled = false;
  int FInFirings = 0;
  std::function<void()> FOnTimer;
};

}  // namespace velora
