/*
 * Shows a run's progress by copying one registry row to a gauge and labels. ActEstado reads and
 * draws; the other methods decide when it runs. Inicializar chooses the mode and the count, then
 * ActualizarEstado stores the connection, controls, start time and key, and refreshes at once or
 * leaves the request for RunHeld. In local mode RegistrarProceso writes the row itself, and a
 * refresh starts neither timer. The state has no lock, so calls and timer handlers belong on one
 * thread.
 */
#include <velora/framework/application.h>
#include <velora/gnlibre/calendar/time_of_day.h>
#include <velora/monitor/est_timer.h>
#include <velora/platform/clock.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

#include <algorithm>
#include <cmath>

namespace velora {
namespace {

constexpr const char* kProvider = "DtsPGnRgpro";

void SetCaption(ILabel* pLabel, std::string pStText) {
  // A missing label is skipped, so a view may supply just some of them.
  if (pLabel) pLabel->SetCaption(std::move(pStText));
}

// The registry's columns, in the order of GN_RGPRO.
void DefineRegistry(TClientDataSet& pDataSet) {
  pDataSet.AddField("RMT_IPRO", TFieldType::Integer);
  pDataSet.AddField("COD_EMPR", TFieldType::SmallInt);
  pDataSet.AddField("COD_EMPL", TFieldType::Float);
  pDataSet.AddField("NOM_EMPL", TFieldType::String, 128);
  pDataSet.AddField("NRO_REGI", TFieldType::Integer);
  pDataSet.AddField("COD_USUA", TFieldType::String, 8);
  pDataSet.AddField("COD_PROG", TFieldType::String, 8);
  pDataSet.AddField("RES_RGPR", TFieldType::String, 1);
  pDataSet.AddField("DES_RGPR", TFieldType::String, 255);
  pDataSet.AddField("FEC_RGPR", TFieldType::DateTime);
  pDataSet.AddField("NUM_RGPR", TFieldType::Float);
}

}  // namespace

TEstTimer::TEstTimer(ITimerFactory& pTimers)
    : FTimer(pTimers.CreateTimer()), FHold(pTimers.CreateTimer()) {
  FTimer->SetEnabled(false);
  FTimer->SetInterval(kInterval);
  // Both handlers capture this, which is why the destructor disables the timers.
  FTimer->SetOnTimer([this] { TimerActualizar(); });
  FHold->SetEnabled(false);
  FHold->SetInterval(kRemoteHold);
  FHold->SetOnTimer([this] { RunHeld(); });
}

TEstTimer::~TEstTimer() {
  FTimer->SetEnabled(false);
  FHold->SetEnabled(false);
}

bool TEstTimer::TimerEnabled() const { return FTimer->Enabled(); }
bool TEstTimer::Holding() const { return FHold->Enabled(); }

void TEstTimer::TimerActualizar() {
  // The periodic timer is already on here, so FBoTimerAfterHold stays as it is; several requests
  // during one hold end in a single refresh.
  if (Holding()) {
    FBoRefreshWaiting = true;
    return;
  }
  ActEstado();
}

void TEstTimer::RunHeld() {
  // The hold timer would otherwise fire again after another interval. It goes off before
  // ActEstado, which turns it on for the next hold in remote mode.
  FHold->SetEnabled(false);
  if (!FBoRefreshWaiting) return;
  FBoRefreshWaiting = false;
  // The flags are copied and cleared before the refresh, so the request just served is not served
  // again at the end of the next hold.
  const bool enableTimer = FBoTimerAfterHold;
  FBoTimerAfterHold = false;
  ActEstado();
  if (enableTimer) FTimer->SetEnabled(true);
}

void TEstTimer::Inicializar(IGauge* pBarra, int32_t pInCantReg, ILabel* pLblInformacion,
                            ILabel* pLblTiempo, ILabel* pLblItemActual, ILabel* pLblDesProc,
                            bool pBoLocal) {
  FBoLocal = pBoLocal;
  if (FBoLocal) {
    FKdsGnRgpro = std::make_unique<TClientDataSet>();
  } else {
    FCdsGnRgpro = std::make_unique<SClientDataSet>();
    FCdsGnRgpro->Params().Rebuild({});
  }
  FCantRegis = pInCantReg;
  if (pBarra) FBarra = pBarra;
  if (pLblInformacion) FLblInfo = pLblInformacion;
  if (pLblTiempo) FLblTiempo = pLblTiempo;
  if (pLblItemActual) FLblItemActual = pLblItemActual;
  if (pLblDesProc) FLblDesProc = pLblDesProc;

  SetCaption(FLblInfo, "");
  SetCaption(FLblTiempo, "0D:0H:0M:0S");
  SetCaption(FLblItemActual, "0 de " + std::to_string(pInCantReg));
  SetCaption(pLblDesProc, "Procesando...");

  FCodEmpl = 0;
  if (FBarra) {
    FBarra->SetMaxValue(pInCantReg);
    FBarra->SetProgress(0);
  }
  FColorRojo = 0;
  FColorVerde = 255;
  if (FBarra) FBarra->SetForeColor(RGB(0, 255, 0));
  // The step is applied per refresh, not per record. With 100 records it is 255 / 50 = 5.1: fifty
  // refreshes in the first half take red from 0 to 255 (yellow), and fifty in the second take
  // green from 255 to 0 (red).
  FPasosDeColor = 255.0 / (pInCantReg / 2.0);
}

void TEstTimer::ActualizarEstado(SDCOMConnection* pDcomClient, int16_t pSmCodEmpr,
                                 int32_t pInSessionID, IGauge* pBarra, ILabel* pLblInformacion,
                                 ILabel* pLblTiempo, ILabel* pLblItemActual, TDateTime pDtHorInic,
                                 ILabel* pLblDesProc, const std::string& pStResRgpr) {
  // Apart from pLblDesProc, a nullptr here replaces the stored control, unlike in Inicializar. The
  // pointers are not owned and later refreshes use them, so the controls and the connection must
  // live until they are replaced or the refreshes stop.
  FDComCnction = pDcomClient;
  FCodEmpr = pSmCodEmpr;
  FInSessionID = pInSessionID;
  FBarra = pBarra;
  FLblInfo = pLblInformacion;
  FLblTiempo = pLblTiempo;
  FLblItemActual = pLblItemActual;
  if (pLblDesProc) FLblDesProc = pLblDesProc;
  FDtHorInic = pDtHorInic;
  // Switching the timer off now and on after the refresh starts a fresh interval, so the next
  // periodic refresh comes a full kInterval later.
  FTimer->SetEnabled(false);
  // Kept for the periodic refreshes, which look for the same row.
  FStKeyPrg = pStResRgpr;
  if (Holding()) {
    // The refresh runs, and the periodic one starts, when the hold ends.
    FBoRefreshWaiting = true;
    FBoTimerAfterHold = !FBoLocal;
    return;
  }
  ActEstado();
  if (!FBoLocal) FTimer->SetEnabled(true);
}

void TEstTimer::SetRemoteHold(std::chrono::milliseconds pHold) {
  FHold->SetInterval(std::max(pHold, std::chrono::milliseconds::zero()));
}

void TEstTimer::FinalizarEstado() {
  // A hold under way is left to run out; RunHeld then finds nothing waiting and only switches the
  // hold off.
  FTimer->SetEnabled(false);
  FBoRefreshWaiting = false;
  FBoTimerAfterHold = false;
}

void TEstTimer::ActEstado() {
  // Step 1: the registry.
  TClientDataSet* registry = nullptr;
  if (FBoLocal) {
    // The local columns exist only once RegistrarProceso has defined them. A refresh before that
    // leaves the controls untouched.
    if (!FKdsGnRgpro || !FKdsGnRgpro->FindField("COD_EMPL")) return;
    registry = FKdsGnRgpro.get();
  } else {
    if (!FCdsGnRgpro) FCdsGnRgpro = std::make_unique<SClientDataSet>();
    SClientDataSet& cds = *FCdsGnRgpro;
    // Closed and opened again at each refresh, so that the rows are fetched anew with the current
    // parameters.
    cds.Close();
    cds.SetRemoteServer(FDComCnction);
    cds.SetProviderName(kProvider);
    // The parameters are created once and keep their place across refreshes; the names must match
    // the ParamByName calls below.
    if (cds.Params().Count() == 0) {
      cds.CreateParam("PSM_COD_EMPR", ftSmallint);
      cds.CreateParam("PIN_RMT_IPRO", ftInteger);
      cds.CreateParam("PST_COD_PROG", ftString);
      cds.CreateParam("PST_COD_USUA", ftString);
    }
    cds.ParamByName("PSM_COD_EMPR").SetAsSmallInt(FCodEmpr);
    cds.ParamByName("PIN_RMT_IPRO").SetAsInteger(FInSessionID);
    cds.Open();
    registry = &cds;
  }

  // Step 2: the row of the key, when one is asked for.
  if (!Trim(FStKeyPrg).empty() && !registry->IsEmpty()) {
    // The search moves the cursor to the end when no row matches. It then returns to this
    // position, and that row is shown instead.
    const int current = registry->RecNo();
    bool found = false;
    for (registry->First(); !registry->Eof(); registry->Next()) {
      if (SameText(registry->FieldByName("RES_RGPR").AsString(), FStKeyPrg)) {
        found = true;
        break;
      }
    }
    if (!found && current > 0) registry->SetRecNo(current);
  }

  // Step 3.
  const int32_t done = registry->IsEmpty() ? 0 : registry->FieldByName("NRO_REGI").AsInteger();
  if (done > 0) {
    SetCaption(FLblInfo, registry->FieldByName("COD_EMPL").AsString() + " " +
                             Trim(registry->FieldByName("NOM_EMPL").AsString()));
    // Remote mode takes the time from the server, so FDComCnction must be set by then.
    const TDateTime now =
        FBoLocal ? Now() : FDComCnction->AppServer().Call("BuscarFechaServidor").AsDateTime();
    SetCaption(FLblTiempo, calendar::TimeEllapsed(FDtHorInic, now));
    // The row's total overrides the one given to Inicializar: started with 100, a row with
    // NUM_RGPR 250 and NRO_REGI 30 shows "30 de 250". A total of 0 keeps the old count.
    const int32_t total = registry->FieldByName("NUM_RGPR").AsInteger();
    if (total > 0 && total != FCantRegis) {
      FCantRegis = total;
      if (FBarra) FBarra->SetMaxValue(total);
    }
    if (FLblDesProc) {
      const std::string description = Trim(registry->FieldByName("DES_RGPR").AsString());
      // A blank description leaves the previous caption in place.
      if (!description.empty()) FLblDesProc->SetCaption(description);
    }
    // Maximum and progress must both be set before the ratio below, which reads them back from the
    // gauge.
    if (FBarra) FBarra->SetProgress(done);
    SetCaption(FLblItemActual, std::to_string(done) + " de " + std::to_string(FCantRegis));
    const double ratio =
        FBarra ? static_cast<double>(FBarra->Progress()) / FBarra->MaxValue() : 0.0;
    // Exactly half still counts as the first half and adds red. Without a gauge the ratio is 0, so
    // only red changes.
    if (ratio > 0.5) {
      FColorVerde -= FPasosDeColor;
    } else {
      FColorRojo += FPasosDeColor;
    }
    // Kept to a colour's range both ways: a count below 1 makes the step infinite or negative.
    FColorVerde = std::clamp(FColorVerde, 0.0, 255.0);
    FColorRojo = std::clamp(FColorRojo, 0.0, 255.0);
    if (FBarra) {
      // The casts drop the fraction and need values that fit a byte, which the clamps ensure.
      // After one step of 5.1 from the start, red is 5 and green 255, giving 5 + 256 * 255 =
      // 65285.
      FBarra->SetForeColor(
          RGB(static_cast<uint8_t>(FColorRojo), static_cast<uint8_t>(FColorVerde), 0));
      FBarra->Repaint();
    }
    Application().ProcessMessages();
    FCodEmpl = registry->FieldByName("COD_EMPL").AsFloat();
  }

  // Step 4: the hold after a remote refresh.
  if (!FBoLocal) FHold->SetEnabled(true);
}

void TEstTimer::RegistrarProceso(const std::string& pStCodUsua, const std::string& pStCodProg,
                                 int32_t pInIdProc, int16_t pSmCodEmpr, double pDoCodEmpl,
                                 const std::string& pStNomEmpl, int32_t pSmNroRegi,
                                 const std::string& pStResRgpr, const std::string& pStDesRgpr,
                                 TDateTime pDtFecRgpr, int32_t pInNumRgpr) {
  // In remote mode the rows come from the server, so a report made here is ignored.
  if (!FBoLocal) return;
  // 0 means the total is not given: after Inicializar with 100, NUM_RGPR becomes 100.
  const int32_t total = pInNumRgpr == 0 ? FCantRegis : pInNumRgpr;
  try {
    if (!FKdsGnRgpro) FKdsGnRgpro = std::make_unique<TClientDataSet>();
    TClientDataSet& registry = *FKdsGnRgpro;
    // The columns are defined on the first report; later ones find the set active and only replace
    // its row.
    if (!registry.Active()) {
      registry.ClearFields();
      DefineRegistry(registry);
      registry.CreateDataSet();
    }
    // The local registry holds one row, the latest report, so ActEstado needs no key to find it.
    registry.EmptyDataSet();
    registry.Append();
    registry.FieldByName("NRO_REGI").SetAsInteger(pSmNroRegi);
    registry.FieldByName("COD_EMPL").SetAsFloat(pDoCodEmpl);
    registry.FieldByName("NOM_EMPL").SetAsString(pStNomEmpl);
    registry.FieldByName("RES_RGPR").SetAsString(pStResRgpr);
    registry.FieldByName("DES_RGPR").SetAsString(pStDesRgpr);
    registry.FieldByName("FEC_RGPR").SetAsDateTime(pDtFecRgpr);
    registry.FieldByName("NUM_RGPR").SetAsFloat(total);
    registry.FieldByName("COD_EMPR").SetAsSmallInt(pSmCodEmpr);
    registry.FieldByName("RMT_IPRO").SetAsInteger(pInIdProc);
    registry.FieldByName("COD_PROG").SetAsString(pStCodProg);
    registry.FieldByName("COD_USUA").SetAsString(pStCodUsua);
    registry.Post();
  } catch (const std::exception& e) {
    throw Exception(std::string("Iniciar Registro del Proceso: ") + e.what());
  }
  // Draws at once with the stored controls and an empty key. The start time is the stored one too,
  // so an earlier ActualizarEstado has to supply it for the elapsed time to be right.
  ActualizarEstado(FDComCnction, pSmCodEmpr, pInIdProc, FBarra, FLblInfo, FLblTiempo,
                   FLblItemActual, FDtHorInic, FLblDesProc, "");
}

namespace {

std::unique_ptr<TEstTimer>& EstTimerSlot() {
  static std::unique_ptr<TEstTimer> slot;
  return slot;
}

ITimerFactory*& TimersSlot() {
  static ITimerFactory* slot = nullptr;
  return slot;
}

}  // namespace

TEstTimer* EstTimer() noexcept { return EstTimerSlot().get(); }

void InicializarEstado(IGauge* pBarra, int32_t pInCantReg, ILabel* pLblInformacion,
                       ILabel* pLblTiempo, ILabel* pLblItemActual, ILabel* pLblDesProc,
                       bool pBoLocal) {
  // The slot is built before MonitorTimers() is asked, so a loop first created here is destroyed
  // before the monitor at exit; TTimerLoop's destructor detaches its timers for that case.
  if (!EstTimerSlot()) EstTimerSlot() = std::make_unique<TEstTimer>(MonitorTimers());
  EstTimerSlot()->Inicializar(pBarra, pInCantReg, pLblInformacion, pLblTiempo, pLblItemActual,
                              pLblDesProc, pBoLocal);
}

void RefrescarEstado(SDCOMConnection* pDcomClient, int16_t pSmCodEmpr, int32_t pInSessionID,
                     IGauge* pBarra, ILabel* pLblInformacion, ILabel* pLblTiempo,
                     ILabel* pLblItemActual, TDateTime pDtHorInic, ILabel* pLblDesProc,
                     const std::string& pStResRgpr) {
  if (TEstTimer* monitor = EstTimer()) {
    monitor->ActualizarEstado(pDcomClient, pSmCodEmpr, pInSessionID, pBarra, pLblInformacion,
                              pLblTiempo, pLblItemActual, pDtHorInic, pLblDesProc, pStResRgpr);
  }
}

void LiberarEstado() noexcept { EstTimerSlot().reset(); }

TTimerLoop& MonitorTimerLoop() noexcept {
  static TTimerLoop loop;
  return loop;
}

ITimerFactory& MonitorTimers() noexcept {
  return TimersSlot() ? *TimersSlot() : MonitorTimerLoop();
}

// The factory is not owned. A monitor that exists keeps the timers it was built with, so the
// change counts from the next one created; nullptr goes back to the loop.
void SetMonitorTimers(ITimerFactory* pFactory) noexcept { TimersSlot() = pFactory; }

}  // namespace velora
