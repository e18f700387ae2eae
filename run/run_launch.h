#pragma once
// The launch and completion of one integration run (the process form's Accept): it checks that
// there is something to process, clears the session's previous error log, starts the worker
// thread with the input packet, starts the statistics monitor, waits for the thread while the
// window stays responsive, asks the server for the totals, shows the summary, writes the log
// line and cleans up. The process form and the terminal both run it, each through its own
// IRunView.
//   TRunLaunch launch{cnx, dtmGnLibre, qbeDataset, cdsNmPidun, cdsContr, view};
//   launch.BitBtnAceptaClick(creationType);

#include <cstdint>
#include <string>

#include <velora/framework/sclient_dataset.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/monitor/monitor_controls.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/variant.h>
#include <velora/run/th_liquidador.h>

namespace velora {

// What the run needs of the window (or of the terminal that stands in for it).
class VELORA_API IRunView {
 public:
  virtual ~IRunView();
  // The framework's title of the message boxes.
  virtual std::string FormTitle() const = 0;
  virtual void SetStatisticsTabVisible(bool pBoVisible) = 0;
  virtual void ActivateStatisticsPage() = 0;
  // The framework's start control (disabled while a run goes on).
  virtual void SetStartControlEnabled(bool pBoEnabled) = 0;
  virtual void EnableErrorsButton() = 0;
  // Appends a line to the log memo ("Log General").
  virtual void AppendLogLine(const std::string& pStLine) = 0;
  // The worker thread's error text after a run that holds one, shown after the summary; the
  // form puts it in the log memo, a terminal on its standard error.
  virtual void ShowRunError(const std::string& pStError) { AppendLogLine(pStError); }
  // Keeps processing window messages until the thread has finished; waits on the thread's
  // completion signal, never spins.
  virtual void WaitFor(TThLiquidador& pThread) = 0;
  // The statistics page's gauge and labels.
  virtual IGauge* GgePorProc() = 0;
  virtual ILabel* LblNomEmpl() = 0;
  virtual ILabel* LblEllapsed() = 0;
  virtual ILabel* LblItemActual() = 0;
};

// What one run ended with, for callers that report it otherwise than in the window (a
// machine-readable summary, an exit status).
struct VELORA_API TRunReport {
  std::string Guid;       // the run's GUID, set before the worker thread starts
  int32_t Resultado = 0;  // the thread's result code
  std::string Error;      // the thread's error text
  Variant DataOut;        // procesar's answer: log line, total, created, present, failed, state
  int32_t Processed = 0;  // the summary's counts, from Progreso
  int32_t Total = 0;
  bool Summarised = false;  // the summary was shown

  bool EndedWithErrors() const noexcept { return Resultado != 0 || !Error.empty(); }
  // The run never started: the thread failed before procesar answered a run (connection,
  // sign-in), or procesar answered without one (its answer holds no counts).
  bool NotStarted() const noexcept {
    return EndedWithErrors() && !(DataOut.IsArray() && DataOut.ArrayLength() >= 6);
  }
};

class VELORA_API TRunLaunch {
 public:
  static constexpr const char* kNadaQueProcesar =
      "Por favor asigne un conjunto de datos a procesar...";
  // The first line of the information box at the start: it points at the window's tab.
  static constexpr const char* kAvisoPestana =
      "Podrá consultar el estado del proceso en la pestaña \"Estadísticas del Proceso\".";

  TRunLaunch(SDCOMConnection& pDCOMCnction, TDtmGnLibre& pDtmGnLibre, SClientDataSet& pQbeDataset,
             SClientDataSet& pCdsNmPidun, SClientDataSet& pCdsContr, IRunView& pView);

  // One run, for the creation type (0 business partner, 1 employee). Raises for an empty list
  // and for failures before the worker thread starts (nothing to clean then); from its start
  // on, the cleanup runs however the run ends, and a run left going by a failure is asked to
  // stop (Cancelar) before the cleanup waits for its thread.
  void BitBtnAceptaClick(int32_t pInTipCrea);

  // The server's date-time at the start of the last run.
  TDateTime gDtHorInic;

  // The last run, as far as it got; its GUID is known while the thread runs.
  const TRunReport& LastRun() const noexcept { return FReport; }

 private:
  SDCOMConnection& FDCOMCnction;
  TDtmGnLibre& FDtmGnLibre;
  SClientDataSet& FQbeDataset;
  SClientDataSet& FCdsNmPidun;
  SClientDataSet& FCdsContr;
  IRunView& FView;
  TRunReport FReport;
};

// The input packet of procesar: creation type, session identifier, GUID text, statement.
VELORA_API Variant BuildInputPacket(int32_t pInTipCrea, int32_t pInSessionID,
                                    const std::string& pStGuid, const std::string& pStSql);

}  // namespace velora
