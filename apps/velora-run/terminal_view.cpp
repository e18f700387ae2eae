#include "terminal_view.h"

#include <velora/framework/application.h>
#include <velora/framework/session.h>
#include <velora/monitor/est_timer.h>
#include <velora/platform/text.h>
#include <velora/run/progress_text.h>

#include <exception>
#include <iostream>

namespace velora {
namespace {

constexpr int kBarWidth = 30;

}  // namespace

void TTerminalView::Attach(SDCOMConnection& pConnection, const TRunLaunch& pLaunch) {
  FConnection = &pConnection;
  FLaunch = &pLaunch;
}

TMsgResult TTerminalView::Show(const TMessageBoxCall& pCall) {
  EndLine();
  FOut << ReplaceAll(pCall.Text, "\r", "\n") << "\n" << std::flush;
  return kIdOk;
}

void TTerminalView::AppendLogLine(const std::string& pStLine) {
  EndLine();
  if (!pStLine.empty()) FOut << "Log General: " << pStLine << "\n" << std::flush;
}

void TTerminalView::WaitFor(TThLiquidador& pThread) {
  FBoWaited = true;
  FStart = std::chrono::steady_clock::now();
  // The terminal paces the refreshes itself, so the monitor's hold after each one must not
  // hold back the next; the monitor's own timers still run from this loop.
  if (TEstTimer* monitor = EstTimer()) monitor->SetRemoteHold(std::chrono::milliseconds::zero());
  TTimerLoop& timers = MonitorTimerLoop();
  auto nextRefresh = FStart;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextRefresh) {
      timers.RunDue();
      Refresh();
      Draw(false);
      nextRefresh = now + kRefresh;
    }
    const auto untilRefresh =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextRefresh - now);
    if (pThread.WaitFor(std::min(untilRefresh, timers.UntilNextDue()) +
                        std::chrono::milliseconds(1)))
      break;
    timers.RunDue();
  }
  // The registry still holds the run's last row: show where it ended.
  timers.RunDue();
  Refresh();
  Draw(true);
}

void TTerminalView::Refresh() {
  if (!FConnection || !FLaunch) return;
  try {
    RefrescarEstado(FConnection, CurrentCompany(), Session().gInSessionID, &FGauge, &FLblNomEmpl,
                    &FLblEllapsed, &FLblItemActual, FLaunch->gDtHorInic, nullptr, "");
  } catch (const std::exception& e) {
    // The form's timer would show the failure and go on; the run itself is unaffected.
    if (FStRefreshError != e.what()) {
      FStRefreshError = e.what();
      EndLine();
      std::cerr << "velora-run: no se pudo leer el progreso: " << FStRefreshError << "\n";
    }
  }
}

void TTerminalView::Draw(bool pBoFinal) {
  const TProgressFigures figures{
      FGauge.Progress(), FGauge.MaxValue(),
      std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count()};
  if (FBoTerminal) {
    FOut << "\r" << ProgressBarLine(figures, kBarWidth) << "\x1b[K" << std::flush;
    FBoLineOpen = true;
    if (pBoFinal) EndLine();
  } else if (figures.Done != FInShownDone) {
    FOut << ProgressPlainLine(figures) << "\n" << std::flush;
  }
  FInShownDone = figures.Done;
}

void TTerminalView::EndLine() {
  if (!FBoLineOpen) return;
  FOut << "\n" << std::flush;
  FBoLineOpen = false;
}

}  // namespace velora
