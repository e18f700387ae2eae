#include <velora/run/run_launch.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <memory>

#include <velora/protocol/app_server.h>
#include <velora/framework/application.h>
#include <velora/framework/message_box.h>
#include <velora/framework/session.h>
#include <velora/framework/var_array.h>
#include <velora/monitor/est_timer.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/guid.h>

namespace velora {
namespace {

constexpr char kCR = '\r';

TDateTime ServerNow(SDCOMConnection& pConnection) {
  return pConnection.AppServer().Call("buscarfechaservidor").AsDateTime();
}

// Progreso's answer: a variant array with the processed and total counts at 2 and 3.
bool IsTotalsAnswer(const Variant& pVaAnswer) {
  return pVaAnswer.IsArray() && pVaAnswer.ArrayLength() >= 4 && pVaAnswer[2].IsNumeric() &&
         pVaAnswer[3].IsNumeric();
}

// The run went to the server, but its end is not known here: the user learns which run it was
// and where its outcome stays.
std::string ResultNotKnown(const std::string& pStGuid, const std::string& pStWhat,
                           const std::string& pStReason) {
  return "No se conoce el resultado de la ejecución " + pStGuid +
         ": al pedirlo al servidor de aplicaciones, " + pStWhat + " (" + pStReason +
         "). La ejecución pudo seguir en el servidor: su estado y sus cifras quedan registrados "
         "con ese GUID, y sus errores en el log de la sesión; consúltelos cuando el servidor "
         "vuelva a responder.";
}

}  // namespace

IRunView::~IRunView() = default;

Variant BuildInputPacket(int32_t pInTipCrea, int32_t pInSessionID, const std::string& pStGuid,
                         const std::string& pStSql) {
  return Variant::ArrayOf(
      {Variant(pInTipCrea), Variant(pInSessionID), Variant(pStGuid), Variant(pStSql)});
}

TRunLaunch::TRunLaunch(SDCOMConnection& pDCOMCnction, TDtmGnLibre& pDtmGnLibre,
                       SClientDataSet& pQbeDataset, SClientDataSet& pCdsNmPidun,
                       SClientDataSet& pCdsContr, IRunView& pView)
    : FDCOMCnction(pDCOMCnction),
      FDtmGnLibre(pDtmGnLibre),
      FQbeDataset(pQbeDataset),
      FCdsNmPidun(pCdsNmPidun),
      FCdsContr(pCdsContr),
      FView(pView) {}

void TRunLaunch::BitBtnAceptaClick(int32_t pInTipCrea) {
  const TSession& session = Session();
  // Step 1. The list may hold only its first packet, or none of its rows: its size is the
  // whole selection's.
  const int64_t selected = FQbeDataset.Active() ? FQbeDataset.TotalRecordCount() : 0;
  if (selected == 0) throw Exception(kNadaQueProcesar);
  // Steps 2 to 5. The company may be changed while the run goes on; the run's rows stay those
  // of the company it started with, so the totals and the cleanup ask by that one.
  const int16_t company = CurrentCompany();
  FReport = TRunReport{};
  gDtHorInic = ServerNow(FDCOMCnction);
  FDtmGnLibre.LimpiarLogErrores(FDCOMCnction, company, session.gInSessionID, session.gStCodiUsua,
                                session.gStNombProg);
  FDtmGnLibre.InicLog();
  FReport.Guid = CreateGuidText();
  const std::string& guid = FReport.Guid;
  const Variant packet =
      BuildInputPacket(pInTipCrea, session.gInSessionID, FReport.Guid, FQbeDataset.SQL().Text());

  // From the thread's start on, the cleanup of step 21 runs however this part ends.
  std::unique_ptr<TThLiquidador> thread;
  std::exception_ptr failure;
  try {
    // Step 6.
    thread = std::make_unique<TThLiquidador>(true);
    thread->SetPriorityAboveNormal(true);
    thread->SetDataIn(packet);
    thread->Start();
    // Steps 7 to 9.
    MessageBoxes().Show(std::string(kAvisoPestana) + kCR +
                            "Una vez terminado el proceso se indicará la finalización del mismo.",
                        FView.FormTitle(), kMbOk, kMbIconInformation);
    InicializarEstado(FView.GgePorProc(),
                      static_cast<int32_t>(std::min<int64_t>(selected, INT32_MAX)),
                      FView.LblNomEmpl(), FView.LblEllapsed(), FView.LblItemActual(), nullptr,
                      false);
    FView.SetStatisticsTabVisible(true);
    Application().ProcessMessages();
    FView.ActivateStatisticsPage();
    // Steps 10 to 20.
    FView.SetStartControlEnabled(false);
    FView.WaitFor(*thread);
    const Variant dataOut = thread->DataOut();
    FReport.Resultado = thread->Resultado();
    FReport.Error = thread->Error();
    FReport.DataOut = dataOut;
    Variant request =
        Variant::ArrayOf({Variant(static_cast<int32_t>(company)), Variant(session.gInSessionID),
                          Variant(session.gStNombProg), Variant(session.gStCodiUsua)});
    Variant answer;
    Variant text(std::string{});
    try {
      FDCOMCnction.AppServer().Call("Progreso", request, answer, text);
    } catch (const EAppServerUnreachable& e) {
      throw EAppServerUnreachable(ResultNotKnown(guid, "se perdió el contacto con él", e.what()));
    } catch (const EAppServerError& e) {
      throw EAppServerError(e.Code(), ResultNotKnown(guid, "no lo dio", e.what()));
    }
    // Only an answer with the counts says how the run ended.
    if (!IsTotalsAnswer(answer)) {
      throw Exception(ResultNotKnown(guid, "no lo dio",
                                     text.AsString().empty() ? "respondió sin las cifras"
                                                             : text.AsString()));
    }
    FView.SetStatisticsTabVisible(false);
    const TDateTime end = ServerNow(FDCOMCnction);
    Application().ProcessMessages();
    const std::string elapsed = FDtmGnLibre.TimeEllapsed(gDtHorInic, end);
    FReport.Processed = answer[2].AsInteger();
    FReport.Total = answer[3].AsInteger();
    const std::string processed = std::to_string(FReport.Processed);
    const std::string total = std::to_string(FReport.Total);
    if (FReport.EndedWithErrors()) {
      MessageBoxes().Show("Tiempo Total : " + elapsed + kCR + "Registros procesados: " + processed +
                              " de " + total + kCR + "Proceso Terminado con Errores. Ver Detalle.",
                          FView.FormTitle(), kMbOk, kMbIconError);
      FView.EnableErrorsButton();
    } else {
      MessageBoxes().Show("Tiempo Total: " + elapsed + kCR + "Registros procesados: " + processed +
                              " de " + total + kCR + "Proceso Terminado Exitosamente.",
                          FView.FormTitle(), kMbOk, kMbIconInformation);
    }
    FReport.Summarised = true;
    // The summary says only that the run failed; the reason is the thread's error text.
    if (!FReport.Error.empty()) FView.ShowRunError(FReport.Error);
    Application().ProcessMessages();
    FView.AppendLogLine(ValOfVarArray(dataOut, 0, Variant(std::string{})).AsString());
  } catch (...) {
    failure = std::current_exception();
  }

  // Step 21. After a failure, that failure is what reaches the caller, whatever the cleanup
  // meets on its way. A run still going on is asked to stop first, so that freeing its thread
  // does not wait for the whole integration.
  auto cleanup = [&] {
    FView.SetStartControlEnabled(true);
    FCdsNmPidun.Close();
    FCdsContr.Close();
    FDtmGnLibre.LimpiarRegistroProc(FDCOMCnction, company, session.gInSessionID,
                                    session.gStCodiUsua, session.gStNombProg);
    thread.reset();
  };
  if (!failure) {
    cleanup();
    return;
  }
  if (thread && !thread->Finished()) {
    try {
      Variant runGuid(FReport.Guid);
      Variant answer;
      Variant text(std::string{});
      FDCOMCnction.AppServer().Call("Cancelar", runGuid, answer, text);
    } catch (...) {
      // The server may be the failure itself; the thread then ends by its own deadline.
    }
    // Its rows are deleted once it can no longer write them.
    thread->WaitFor();
  }
  try {
    cleanup();
  } catch (...) {
    thread.reset();
  }
  std::rethrow_exception(failure);
}

}  // namespace velora
