#pragma once
// TEstTimer, the process statistics monitor: it reads the run's progress rows of the process
// registry (GN_RGPRO) and shows the last employee, the elapsed time, the records done out of the
// total and a gauge that turns from green through yellow to red. It refreshes on request
// (ActualizarEstado) and then every 10 seconds. Remote mode reads the rows through the
// application server's provider "DtsPGnRgpro"; local mode shows what the caller reports with
// RegistrarProceso. The module keeps one monitor, gEstTimer, behind InicializarEstado and
// RefrescarEstado.
//
// After a remote refresh the monitor holds further refreshes for 1,332 ms; a refresh asked for
// meanwhile runs when the hold ends. The window's thread is never blocked for it. The form keeps
// that hold; a view that refreshes more often (the terminal's progress bar, twice a second)
// shortens it with SetRemoteHold.

#include <velora/data/client_dataset.h>
#include <velora/framework/sclient_dataset.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/monitor/monitor_controls.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace velora {

class VELORA_API TEstTimer {
 public:
  static constexpr std::chrono::milliseconds kInterval{10000};
  static constexpr std::chrono::milliseconds kRemoteHold{1332};

  // The timer comes from pTimers (the window layer's, or a loop's), disabled.
  explicit TEstTimer(ITimerFactory& pTimers);
  // Stops and frees the timers.
  ~TEstTimer();
  TEstTimer(const TEstTimer&) = delete;
  TEstTimer& operator=(const TEstTimer&) = delete;

  // The timer's handler.
  void TimerActualizar();
  void ActEstado();
  // Controls given as nullptr keep the ones stored. pInCantReg must be at least 1 (the colour
  // step divides by half of it).
  void Inicializar(IGauge* pBarra, int32_t pInCantReg, ILabel* pLblInformacion, ILabel* pLblTiempo,
                   ILabel* pLblItemActual, ILabel* pLblDesProc, bool pBoLocal);
  void ActualizarEstado(SDCOMConnection* pDcomClient, int16_t pSmCodEmpr, int32_t pInSessionID,
                        IGauge* pBarra, ILabel* pLblInformacion, ILabel* pLblTiempo,
                        ILabel* pLblItemActual, TDateTime pDtHorInic, ILabel* pLblDesProc,
                        const std::string& pStResRgpr);
  // Stops the periodic refresh (and a refresh waiting for the hold to end).
  void FinalizarEstado();
  // The hold after a remote refresh (kRemoteHold unless set; a hold under way restarts with it).
  // Zero or less ends each hold at the next turn of the timers.
  std::chrono::milliseconds RemoteHold() const { return FHold->Interval(); }
  void SetRemoteHold(std::chrono::milliseconds pHold);
  void RegistrarProceso(const std::string& pStCodUsua, const std::string& pStCodProg,
                        int32_t pInIdProc, int16_t pSmCodEmpr, double pDoCodEmpl,
                        const std::string& pStNomEmpl, int32_t pSmNroRegi,
                        const std::string& pStResRgpr, const std::string& pStDesRgpr,
                        TDateTime pDtFecRgpr, int32_t pInNumRgpr);

  // State, for the views and tests.
  bool TimerEnabled() const;
  int32_t CantRegis() const noexcept { return FCantRegis; }
  double CodEmpl() const noexcept { return FCodEmpl; }
  double ColorRojo() const noexcept { return FColorRojo; }
  double ColorVerde() const noexcept { return FColorVerde; }
  double PasosDeColor() const noexcept { return FPasosDeColor; }
  bool Local() const noexcept { return FBoLocal; }
  // True while a remote refresh holds the next one back.
  bool Holding() const;

 private:
  void Refresh();
  void RunHeld();

  SDCOMConnection* FDComCnction = nullptr;
  std::unique_ptr<ITimer> FTimer;
  int16_t FCodEmpr = 0;
  int32_t FCantRegis = 0;
  int32_t FInSessionID = 0;
  IGauge* FBarra = nullptr;
  ILabel* FLblDesProc = nullptr;
  ILabel* FLblInfo = nullptr;
  ILabel* FLblTiempo = nullptr;
  ILabel* FLblItemActual = nullptr;
  std::unique_ptr<SClientDataSet> FCdsGnRgpro;
  std::unique_ptr<TClientDataSet> FKdsGnRgpro;
  TDateTime FDtHorInic;
  double FCodEmpl = 0;
  double FColorRojo = 0;
  double FColorVerde = 255;
  double FPasosDeColor = 0;
  bool FBoLocal = false;
  std::string FStKeyPrg;

  // The hold after a remote refresh: a single-shot timer that ends it, and whether a refresh
  // was asked for meanwhile.
  std::unique_ptr<ITimer> FHold;
  bool FBoRefreshWaiting = false;
  bool FBoTimerAfterHold = false;
};

// The module's single monitor. InicializarEstado creates it on first use, with timers from
// MonitorTimers(); RefrescarEstado does nothing while there is none; LiberarEstado frees it (the
// module does so before it unloads, so that no timer calls into freed code).
VELORA_API TEstTimer* EstTimer() noexcept;
VELORA_API void InicializarEstado(IGauge* pBarra, int32_t pInCantReg, ILabel* pLblInformacion,
                                  ILabel* pLblTiempo, ILabel* pLblItemActual, ILabel* pLblDesProc,
                                  bool pBoLocal);
VELORA_API void RefrescarEstado(SDCOMConnection* pDcomClient, int16_t pSmCodEmpr,
                                int32_t pInSessionID, IGauge* pBarra, ILabel* pLblInformacion,
                                ILabel* pLblTiempo, ILabel* pLblItemActual, TDateTime pDtHorInic,
                                ILabel* pLblDesProc, const std::string& pStResRgpr);
VELORA_API void LiberarEstado() noexcept;
// Where the monitor's timers come from: the window layer sets its own; until then, and in a
// headless run, a TTimerLoop that the caller drives (MonitorTimerLoop()).
VELORA_API ITimerFactory& MonitorTimers() noexcept;
VELORA_API void SetMonitorTimers(ITimerFactory* pFactory) noexcept;
VELORA_API TTimerLoop& MonitorTimerLoop() noexcept;

}  // namespace velora
