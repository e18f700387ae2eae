/*
 * Prints a run's messages, log lines and errors on the terminal and keeps its progress on show
 * until the worker thread ends. Attach has to come before WaitFor, since without a connection and
 * a launch nothing is refreshed and no cancellation reaches the server. Each turn of the wait loop
 * looks for an interrupt, then, when due, lets Refresh fill the gauge that Draw turns into text.
 * The bar stays on an unfinished line, so whatever else prints calls EndLine first.
 */
#include "terminal_view.h"

#include <velora/framework/application.h>
#include <velora/framework/session.h>
#include <velora/monitor/est_timer.h>
#include <velora/platform/text.h>
#include <velora/run/progress_text.h>

#include <exception>
#include <iostream>

#include "interrupts.h"

namespace velora {
namespace {

constexpr int kBarWidth = 30;

}  // namespace

// Only the addresses are kept: both objects must outlive the wait.
void TTerminalView::Attach(SDCOMConnection& pConnection, const TRunLaunch& pLaunch) {
  FConnection = &pConnection;
  FLaunch = &pLaunch;
}

TMsgResult TTerminalView::Show(const TMessageBoxCall& pCall) {
  if (pCall.Text.starts_with(TRunLaunch::kAvisoPestana)) return kIdOk;
  EndLine();
  FOut << ReplaceAll(pCall.Text, "\r", "\n") << "\n" << std::flush;
  return kIdOk;
}

void TTerminalView::AppendLogLine(const std::string& pStLine) {
  EndLine();
  if (!pStLine.empty()) FOut << "Log General: " << pStLine << "\n" << std::flush;
}

void TTerminalView::ShowRunError(const std::string& pStError) {
  EndLine();
  // Flushing the output first keeps the two streams in order when both reach the same terminal.
  FOut << std::flush;
  std::cerr << "velora-run: " << pStError << "\n" << std::flush;
}

void TTerminalView::AskCancel() {
  // Set before the call, so that a failed request is not repeated on every turn of the loop.
  FBoCancelAsked = true;
  const std::string guid = FLaunch ? FLaunch->LastRun().Guid : std::string();
  EndLine();
  FOut << std::flush;
  std::cerr << "velora-run: interrupción: se pide al servidor cancelar la ejecución " << guid
            << " tras el registro en curso; se espera su resumen (otra interrupción sale sin "
               "esperar)\n"
            << std::flush;
  if (!FConnection) return;
  try {
    Variant target(guid);
    Variant answer;
    Variant text(std::string{});
    const Variant result = FConnection->AppServer().Call("Cancelar", target, answer, text);
    // A refusal comes back as a nonzero result, a failed call as an exception; either is only
    // printed, and the wait goes on.
    if (result.AsInteger() != 0)
      std::cerr << "velora-run: el servidor no canceló: " << text.AsString() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "velora-run: no se pudo pedir la cancelación: " << e.what() << "\n";
  }
}

void TTerminalView::WaitFor(TThLiquidador& pThread) {
  FBoWaited = true;
  FStart = std::chrono::steady_clock::now();
  if (FLaunch) {
    const std::string& guid = FLaunch->LastRun().Guid;
    SetLeaveMessage("\nvelora-run: se sale sin esperar; el estado de la ejecución " + guid +
                    " es desconocido: véalo con velora-run show " + guid + "\n");
  }
  // The terminal paces the refreshes itself, so the monitor's hold after each one must not
  // hold back the next; the monitor's own timers still run from this loop.
  if (TEstTimer* monitor = EstTimer()) monitor->SetRemoteHold(std::chrono::milliseconds::zero());
  TTimerLoop& timers = MonitorTimerLoop();
  auto nextRefresh = FStart;
  for (;;) {
    if (!FBoCancelAsked && RunInterrupts() > 0) AskCancel();
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextRefresh) {
      timers.RunDue();
      Refresh();
      Draw(false);
      nextRefresh = now + kRefresh;
    }
    const auto untilRefresh =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextRefresh - now);
    // The cast drops the fraction of a millisecond, and the added one makes up for it: with 120.4
    // ms left, the wait is 121 ms at most, not 120, which would wake just before the refresh is
    // due.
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
    // The escape sequence clears what a longer previous bar left on the line.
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
