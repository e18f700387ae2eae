#pragma once
// The terminal's stand-in for the process form during a run: message boxes printed as their
// lines, the statistics page as a progress bar (redrawn in place on a terminal, plain lines
// when the output goes to a file or a pipe), the log memo as printed lines. The wait sleeps on
// the worker thread's completion and wakes twice a second to refresh the monitor and to see
// whether an interrupt came (interrupts.h).
//   TTerminalView view(std::cout, isatty(STDOUT_FILENO));
//   MessageBoxes().SetPresenter(&view);
//   TRunLaunch launch{cnx, library, dataset, cdsNmPidun, cdsContr, view};
//   view.Attach(cnx, launch);
//   launch.BitBtnAceptaClick(0);

#include <velora/framework/message_box.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/monitor/monitor_controls.h>
#include <velora/run/run_launch.h>

#include <chrono>
#include <ostream>
#include <string>

namespace velora {

class TTerminalView final : public IRunView, public IMessageBoxPresenter {
 public:
  static constexpr const char* kTitle = "Proceso de Integracion por Demanda Dunar";
  // How often the wait refreshes the monitor and redraws the progress.
  static constexpr std::chrono::milliseconds kRefresh{500};

  TTerminalView(std::ostream& pOut, bool pBoTerminal) : FOut(pOut), FBoTerminal(pBoTerminal) {}

  // The connection the monitor reads the registry through and the run whose start time the
  // elapsed time counts from.
  void Attach(SDCOMConnection& pConnection, const TRunLaunch& pLaunch);

  // Whether the run reached its wait, and whether it ended with errors.
  bool Waited() const noexcept { return FBoWaited; }
  bool EndedWithErrors() const noexcept { return FBoErrors; }

  // IMessageBoxPresenter: prints the box, its carriage returns as new lines; answers OK. The
  // box that points at the window's statistics tab means nothing here and is not printed.
  TMsgResult Show(const TMessageBoxCall& pCall) override;

  // IRunView.
  std::string FormTitle() const override { return kTitle; }
  void SetStatisticsTabVisible(bool) override {}
  void ActivateStatisticsPage() override {}
  void SetStartControlEnabled(bool) override {}
  void EnableErrorsButton() override { FBoErrors = true; }
  void AppendLogLine(const std::string& pStLine) override;
  // On standard error, as "velora-run: " and the text.
  void ShowRunError(const std::string& pStError) override;
  // Also watches the interrupts: at the first, asks the server to cancel the run (Cancelar,
  // by its GUID) and goes on waiting for its summary.
  void WaitFor(TThLiquidador& pThread) override;
  IGauge* GgePorProc() override { return &FGauge; }
  ILabel* LblNomEmpl() override { return &FLblNomEmpl; }
  ILabel* LblEllapsed() override { return &FLblEllapsed; }
  ILabel* LblItemActual() override { return &FLblItemActual; }

 private:
  void Refresh();
  void AskCancel();
  void Draw(bool pBoFinal);
  void EndLine();

  std::ostream& FOut;
  bool FBoTerminal;
  SDCOMConnection* FConnection = nullptr;
  const TRunLaunch* FLaunch = nullptr;
  TPlainGauge FGauge;
  TPlainLabel FLblNomEmpl, FLblEllapsed, FLblItemActual;
  std::chrono::steady_clock::time_point FStart;
  int32_t FInShownDone = -1;
  bool FBoLineOpen = false;  // a bar drawn in place, without its new line yet
  bool FBoWaited = false;
  bool FBoErrors = false;
  bool FBoCancelAsked = false;
  std::string FStRefreshError;
};

}  // namespace velora
