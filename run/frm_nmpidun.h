#pragma once
// TFrmNmPidun, the module's window: the process form on which the user chooses what the run
// creates ("Socio de Negocio" from the employee list, "Empleado" from the employee-and-contract
// list), narrows the list with the query-by-example button, starts the run with Accept, follows
// its statistics, reads its log line and opens the error report.
//
// The plug-in creates it through the application object, after both data modules, which must
// outlive it (the application frees in reverse order of creation):
//   auto& dtm = Application().CreateComponent<TDtmNmPidun>("DtmNmPidun");
//   ... the library data module DtmGnLibre ...
//   auto& frm = Application().CreateComponent<TFrmNmPidun>("FrmNmPidun", dtm, lib);
//   uint32_t handle = frm.Handle();   // the host: QWidget::find(handle), then embeds it
//   frm.CambiarTamano(800, 600);
//   Application().FreeComponent(frm);
// The constructor binds the data module's datasets to the form's connection and runs
// FormCreate; a QApplication must exist. Everything runs on the window's thread.
//
// A run (Accept) waits for its worker thread in a nested event loop, so the window stays
// responsive and its handlers run meanwhile. During a run:
//  - "Cancelar Proceso" asks the server to cancel the run by its GUID (Cancelar); the run then
//    ends with its summary as usual.
//  - Closing the form (QWidget::close, the window's close button) asks the same, refuses to
//    close (close() answers false) and closes the form's window once the run has ended.
//  - Freeing the form (the plug-in's unload) asks the same, waits for the worker thread to end
//    and stops the monitor's timer. The run's own handler is still on the stack then, so a host
//    must not free the form from inside the run's wait: close it first, and unload once it has
//    closed (EnEjecucion() tells whether a run goes on).

#include <QGroupBox>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <velora/framework/ui/data_grid.h>
#include <velora/framework/ui/frm_forma_procesos.h>
#include <velora/framework/ui/gauge.h>
#include <velora/framework/ui/label.h>
#include <velora/framework/ui/memo.h>
#include <velora/framework/ui/page_control.h>
#include <velora/framework/ui/radio_group.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>
#include <velora/run/form_views.h>
#include <velora/run/run_launch.h>
#include <velora/run/tdtm_nmpidun.h>

namespace velora {

class VELORA_API TFrmNmPidun : public TFrmFormaProcesos {
 public:
  static constexpr const char* kCaption = "FrmNmPidun - Proceso de Integracion por Demanda Dunar";
  static constexpr const char* kTituloForma = "Proceso de Integracion por Demanda Dunar";
  static constexpr const char* kProgram = "VNmPidun";

  TFrmNmPidun(TDtmNmPidun& pDtmNmPidun, TDtmGnLibre& pDtmGnLibre, QWidget* pParent = nullptr);
  ~TFrmNmPidun() override;

  // Own components, in field order, and the Cancel control of a run.
  TPageControl* PgeProceso;
  TTabSheet* TbsRegistros;
  TTabSheet* TbsProgreso;
  TLabel* lblSubProceso;
  QGroupBox* GroupBox1;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* LblNomEmpl;
  TLabel* LblEllapsed;
  TLabel* LblItemActual;
  TGauge* GgePorProc;
  TBitBtn* BitBtnActualizar;
  TDBGrid* DBGFrm;
  TBitBtn* BitBtnErrores;
  TRadioGroup* rdgTipCrea;
  TTabSheet* TabSheet1;
  TMemo* MemLogResponse;
  TBitBtn* BitBtnCancelarProceso;
  // After a run with failed rows: runs exactly the failed employees again, and writes the
  // failed rows with their reasons to a CSV file for fixing at the source.
  TBitBtn* BitBtnReprocesarFallidos;
  TBitBtn* BitBtnExportarFallidos;
  // Asks where the failed rows go (a save dialog); an empty answer cancels. Tests answer it.
  std::function<QString()> PedirArchivoFallidos;
  // The server's date-time at the start of the current run (zero before the first run).
  TDateTime gDtHorInic;

  // Handlers.
  void FormCreate() override;
  void FormResize() override;
  void cmbEmpresaChange() override;
  void rdgTipCreaClick();
  void BitBtnActualizarClick();
  void BitBtnErroresClick();
  void BitBtnReprocesarFallidosClick();
  void BitBtnExportarFallidosClick();
  void BitBtnAceptaClick() override;
  // During a run, asks the server to cancel it; nothing otherwise.
  void BitBtnCancelarProcesoClick();
  void EnabledTabProgreso(bool pEnabled);
  // Hooks for the framework; nothing in the module calls them.
  void OnBeforeProceso();
  void OnTerminateProceso(bool pBoError, bool pBoCancelado);

  // True while Accept's run goes on, from the click to the end of the cleanup: the launch is on
  // the stack then (also before the wait, while it shows its first box and processes messages).
  bool EnEjecucion() const noexcept { return FLaunch != nullptr; }
  // The GUID of the run going on, empty otherwise.
  const std::string& GuidEnCurso() const noexcept { return FStGuid; }

 protected:
  void closeEvent(QCloseEvent* pEvent) override;

 private:
  // What the run launch sees of the form (the names of its interface are those of the form's
  // own controls, so it is an object of its own).
  class TRunView : public IRunView {
   public:
    explicit TRunView(TFrmNmPidun& pForm) noexcept : FForm(pForm) {}
    std::string FormTitle() const override { return FForm.TituloForma(); }
    void SetStatisticsTabVisible(bool pBoVisible) override;
    void ActivateStatisticsPage() override;
    void SetStartControlEnabled(bool pBoEnabled) override;
    void EnableErrorsButton() override;
    void AppendLogLine(const std::string& pStLine) override;
    void WaitFor(TThLiquidador& pThread) override;
    IGauge* GgePorProc() override { return FForm.FGauge.get(); }
    ILabel* LblNomEmpl() override { return FForm.FLblNomEmpl.get(); }
    ILabel* LblEllapsed() override { return FForm.FLblEllapsed.get(); }
    ILabel* LblItemActual() override { return FForm.FLblItemActual.get(); }

   private:
    TFrmNmPidun& FForm;
  };

  void BuildControls();
  // Asks the server to cancel the run going on; answers the server's refusal, empty when it
  // took it.
  std::string PedirCancelacion();
  // The error-log entries of the session's latest run (the log keeps no other run's).
  std::vector<std::string> EntradasDelLog();
  // The failed-rows buttons follow "&Errores", and need a failed row in the log.
  void HabilitarFallidos();

  TDtmNmPidun& FDtmNmPidun;
  TDtmGnLibre& FDtmGnLibre;
  TQtTimers FTimers;
  // Built with the controls they show.
  std::unique_ptr<TGaugeView> FGauge;
  std::unique_ptr<TLabelView> FLblNomEmpl;
  std::unique_ptr<TLabelView> FLblEllapsed;
  std::unique_ptr<TLabelView> FLblItemActual;
  TRunView FRunView{*this};
  TRunLaunch* FLaunch = nullptr;
  TThLiquidador* FThread = nullptr;
  std::string FStGuid;
  bool FBoCerrarAlTerminar = false;
  // The company the lists' statements were last written for (-1: not yet).
  int32_t FInEmpresaLista = -1;
  // The creation type of the last run (its failed rows are rows of that list).
  int FInTipoUltimaEjecucion = 0;
};

}  // namespace velora
