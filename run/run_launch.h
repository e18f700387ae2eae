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
  // Keeps processing window messages until the thread has finished; waits on the thread's
  // completion signal, never spins.
  virtual void WaitFor(TThLiquidador& pThread) = 0;
  // The statistics page's gauge and labels.
  virtual IGauge* GgePorProc() = 0;
  virtual ILabel* LblNomEmpl() = 0;
  virtual ILabel* LblEllapsed() = 0;
  virtual ILabel* LblItemActual() = 0;
};

class VELORA_API TRunLaunch {
 public:
  static constexpr const char* kNadaQueProcesar =
      "Por favor asigne un conjunto de datos a procesar...";

  TRunLaunch(SDCOMConnection& pDCOMCnction, TDtmGnLibre& pDtmGnLibre, SClientDataSet& pQbeDataset,
             SClientDataSet& pCdsNmPidun, SClientDataSet& pCdsContr, IRunView& pView);

  // One run, for the creation type (0 business partner, 1 employee). Raises for an empty list
  // and for failures before the wait (nothing to clean then); after the wait starts, the
  // cleanup runs however the run ends.
  void BitBtnAceptaClick(int32_t pInTipCrea);

  // The server's date-time at the start of the last run.
  TDateTime gDtHorInic;

 private:
  SDCOMConnection& FDCOMCnction;
  TDtmGnLibre& FDtmGnLibre;
  SClientDataSet& FQbeDataset;
  SClientDataSet& FCdsNmPidun;
  SClientDataSet& FCdsContr;
  IRunView& FView;
};

// The input packet of procesar: creation type, session identifier, GUID text, statement.
VELORA_API Variant BuildInputPacket(int32_t pInTipCrea, int32_t pInSessionID,
                                    const std::string& pStGuid, const std::string& pStSql);

}  // namespace velora
