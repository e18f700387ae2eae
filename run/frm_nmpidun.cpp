#include <velora/run/frm_nmpidun.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QTimer>

#include <span>
#include <thread>

#include <velora/framework/application.h>
#include <velora/framework/message_box.h>
#include <velora/framework/server_identities.h>
#include <velora/framework/session.h>
#include <velora/framework/ui/ui_text.h>
#include <velora/framework/var_array.h>
#include <velora/framework/ui/ui_geometry.h>
#include <velora/monitor/est_timer.h>
#include <velora/platform/text.h>
#include <velora/platform/text_file.h>
#include <velora/report/replace_file.h>
#include <velora/report/preview/preview_window.h>
#include <velora/report/report.h>
#include <velora/run/failed_rows.h>

namespace velora {
namespace {

// The page area of the page control at its design size (633 x 271 with its tabs).
constexpr int kPageWidth = 625;
constexpr int kPageHeight = 243;

void WriteLines(SClientDataSet& pDataSet, std::span<const char* const> pLines,
                const std::string& pStCompanyLine) {
  pDataSet.SQL().Clear();
  for (const char* line : pLines) pDataSet.SQL().Add(line);
  pDataSet.SQL().Add(pStCompanyLine);
}

// A CSV field: quoted, its quotes doubled, when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& pStText) {
  if (pStText.find_first_of(",\"\r\n") == std::string::npos) return pStText;
  return "\"" + ReplaceText(pStText, "\"", "\"\"") + "\"";
}

}  // namespace

TFrmNmPidun::TFrmNmPidun(TDtmNmPidun& pDtmNmPidun, TDtmGnLibre& pDtmGnLibre, QWidget* pParent)
    : TFrmFormaProcesos(pParent), FDtmNmPidun(pDtmNmPidun), FDtmGnLibre(pDtmGnLibre) {
  setWindowTitle(QString::fromUtf8(kCaption));
  move(494, 136);
  SetTituloForma(kTituloForma);
  DCOMCnction.WriteServerGUID(kServerGUID);
  DCOMCnction.WriteServerName(kServerName);
  BuildControls();
  FGauge = std::make_unique<TGaugeView>(*GgePorProc);
  FLblNomEmpl = std::make_unique<TLabelView>(*LblNomEmpl);
  FLblEllapsed = std::make_unique<TLabelView>(*LblEllapsed);
  FLblItemActual = std::make_unique<TLabelView>(*LblItemActual);
  SetMonitorTimers(&FTimers);
  // The error report opens in the preview window over this form.
  report::InstallPreviewViewer(this, FDtmNmPidun.frxPDFExport, FDtmNmPidun.frxSimpleTextExport);

  // The data module meets the form's connection when the form is created.
  FDtmNmPidun.SetRemoteServer(&DCOMCnction);
  FDtmNmPidun.SetCaptionHook([this](const std::string& pStCaption) { TbsRegistros->SetCaption(pStCaption); });
  FormCreate();
}

TFrmNmPidun::~TFrmNmPidun() {
  if (FThread != nullptr) {
    // Unloaded during a run: the server is asked to stop it, and nothing the worker uses goes
    // before it has ended.
    try {
      PedirCancelacion();
    } catch (...) {
    }
    FThread->WaitFor();
  }
  // The monitor's timer calls into these controls: it goes first.
  LiberarEstado();
  SetMonitorTimers(nullptr);
  report::SetReportViewer({});
  DBGFrm->SetDataSource(nullptr);
  FDtmNmPidun.SetCaptionHook({});
  FDtmNmPidun.SetRemoteServer(nullptr);
}

void TFrmNmPidun::BuildControls() {
  QWidget* area = ScBFrmClient;

  PgeProceso = new TPageControl(area);
  SetBounds(*PgeProceso, 3, 58, 633, 271);
  PgeProceso->SetImages({QIcon(), QIcon(TwoStateGlyph(TGlyphKind::Refresh).copy(0, 0, 16, 16)),
                         QIcon(TwoStateGlyph(TGlyphKind::Report).copy(0, 0, 16, 16))});

  TbsRegistros = new TTabSheet(*PgeProceso, "Empleados a Procesar");
  DBGFrm = new TDBGrid(TbsRegistros);
  DBGFrm->setFont(SuiteFont());

  TabSheet1 = new TTabSheet(*PgeProceso, "Log General");
  TabSheet1->SetImageIndex(2);
  MemLogResponse = new TMemo(TabSheet1);
  MemLogResponse->setReadOnly(true);
  MemLogResponse->SetBothScrollBars();

  TbsProgreso = new TTabSheet(*PgeProceso, "Estadísticas del Proceso");
  TbsProgreso->SetImageIndex(1);
  // The pages start at the design's page area, so that anchored controls keep the design's
  // distances to its edges whatever size Qt gives the pages later.
  for (TTabSheet* page : {TbsRegistros, TabSheet1, TbsProgreso})
    page->resize(ScalePx(kPageWidth), ScalePx(kPageHeight));
  lblSubProceso = new TLabel(TbsProgreso, "Procesando...", true);
  lblSubProceso->move(ScalePx(16), ScalePx(24));
  GroupBox1 = new QGroupBox(TbsProgreso);
  SetBounds(*GroupBox1, 16, 40, 569, 105);
  Label1 = new TLabel(GroupBox1, "Último Registro Procesado:", true);
  Label1->move(ScalePx(16), ScalePx(24));
  Label2 = new TLabel(GroupBox1, "Tiempo Transcurrido:", true);
  Label2->move(ScalePx(16), ScalePx(48));
  LblNomEmpl = new TLabel(GroupBox1);
  LblNomEmpl->move(ScalePx(176), ScalePx(24));
  LblNomEmpl->SetCaption("Último Empleado");
  LblEllapsed = new TLabel(GroupBox1);
  LblEllapsed->move(ScalePx(176), ScalePx(48));
  LblEllapsed->SetCaption("Lapso");
  LblItemActual = new TLabel(GroupBox1);
  LblItemActual->move(ScalePx(520), ScalePx(24));
  LblItemActual->SetCaption("0 de 0");
  LblItemActual->SetAlignRight(true);
  GgePorProc = new TGauge(GroupBox1);
  SetBounds(*GgePorProc, 16, 72, 537, 14);
  GgePorProc->SetProgress(0);
  BitBtnActualizar = new TBitBtn(TbsProgreso, "Actualizar");
  SetBounds(*BitBtnActualizar, 246, 147, 94, 29);
  BitBtnActualizar->SetGlyph(TwoStateGlyph(TGlyphKind::Refresh), 2);
  BitBtnCancelarProceso = new TBitBtn(TbsProgreso, "Cancelar Proceso");
  SetBounds(*BitBtnCancelarProceso, 16, 147, 120, 29);
  BitBtnCancelarProceso->SetGlyph(TwoStateGlyph(TGlyphKind::Stop), 2);
  BitBtnCancelarProceso->setEnabled(false);

  BitBtnErrores = new TBitBtn(PnlOkCancel, "&Errores");
  SetBounds(*BitBtnErrores, 224, 8, 89, 33);
  BitBtnErrores->SetGlyph(TwoStateGlyph(TGlyphKind::Report), 2);
  BitBtnErrores->setEnabled(false);

  // Beside the creation type, above the pages: the button panel has no room left.
  BitBtnReprocesarFallidos = new TBitBtn(area, "Reprocesar &Fallidos");
  SetBounds(*BitBtnReprocesarFallidos, 252, 14, 140, 33);
  BitBtnReprocesarFallidos->setEnabled(false);
  BitBtnExportarFallidos = new TBitBtn(area, "E&xportar Fallidos");
  SetBounds(*BitBtnExportarFallidos, 400, 14, 140, 33);
  BitBtnExportarFallidos->setEnabled(false);
  PedirArchivoFallidos = [this] {
    return QFileDialog::getSaveFileName(this, QString::fromUtf8(TituloForma()),
                                        "fallidos.csv", "CSV (*.csv)");
  };

  rdgTipCrea = new TRadioGroup(area, "Crear", {"Socio de Negocio", "Empleado"}, 2);
  SetBounds(*rdgTipCrea, 3, 3, 238, 49);
  rdgTipCrea->SetItemIndex(0);

  // The pages fill the page control; the grid and the memo fill their pages.
  for (QWidget* page : {static_cast<QWidget*>(TbsRegistros), static_cast<QWidget*>(TabSheet1)}) {
    auto* fill = new QHBoxLayout(page);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(page == TbsRegistros ? static_cast<QWidget*>(DBGFrm) : MemLogResponse);
  }
  SetAnchors(*PgeProceso, kAkLeft | kAkTop | kAkRight);
  SetAnchors(*GroupBox1, kAkLeft | kAkTop | kAkRight);
  SetAnchors(*GgePorProc, kAkLeft | kAkTop | kAkRight);
  SetAnchors(*LblItemActual, kAkTop | kAkRight);

  // Tab order: the page control and, on the statistics page, "Actualizar" first; "&Errores"
  // and the creation type after the framework's buttons.
  setTabOrder(BitBtnAcepta, VSDBQbe1Button);
  setTabOrder(VSDBQbe1Button, BitBtnErrores);
  setTabOrder(BitBtnErrores, BitBtnReprocesarFallidos);
  setTabOrder(BitBtnReprocesarFallidos, BitBtnExportarFallidos);
  setTabOrder(PgeProceso, rdgTipCrea);
  setTabOrder(BitBtnActualizar, BitBtnCancelarProceso);

  // The eleven columns of the employee list.
  std::vector<TGridColumn> columns;
  SClientDataSet& employees = FDtmNmPidun.CdsNmPidun();
  const QFontMetrics metrics(DBGFrm->font());
  for (int i = 0; i < employees.FieldCount(); ++i) {
    const TField& field = employees.Fields(i);
    const std::string& name = field.FieldName();
    const bool keepsDefault = name == "COD_EMPL" || name == "PAI_RESI" || name == "MPI_RESI";
    columns.push_back({name, field.DisplayLabel(),
                       keepsDefault ? DefaultColumnWidth(field, metrics) : 64, true});
  }
  DBGFrm->SetColumns(std::move(columns));

  rdgTipCrea->SetOnClick([this] { RunHandler([this] { rdgTipCreaClick(); }); });
  BitBtnActualizar->SetOnClick([this] { RunHandler([this] { BitBtnActualizarClick(); }); });
  BitBtnErrores->SetOnClick([this] { RunHandler([this] { BitBtnErroresClick(); }); });
  BitBtnCancelarProceso->SetOnClick(
      [this] { RunHandler([this] { BitBtnCancelarProcesoClick(); }); });
  BitBtnReprocesarFallidos->SetOnClick(
      [this] { RunHandler([this] { BitBtnReprocesarFallidosClick(); }); });
  BitBtnExportarFallidos->SetOnClick(
      [this] { RunHandler([this] { BitBtnExportarFallidosClick(); }); });
}

void TFrmNmPidun::FormCreate() {
  SClientDataSet& employees = FDtmNmPidun.CdsNmPidun();
  VSDBQbe1.SetDataset(&employees);
  DtsFrm.SetDataSet(&employees);
  DBGFrm->SetDataSource(&DtsFrm);
  Session().gStNombProg = kProgram;
  TFrmFormaProcesos::FormCreate();
  EnabledTabProgreso(false);
}

void TFrmNmPidun::FormResize() {
  TFrmFormaProcesos::FormResize();
  // The page control's pages share one area, but Qt sizes only the page shown: the pending
  // layouts run first, and the statistics page takes the size of the page shown.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (QWidget* shown = PgeProceso->currentWidget(); shown != nullptr && shown != TbsProgreso)
    TbsProgreso->resize(shown->size());
  BitBtnActualizar->move((TbsProgreso->width() - BitBtnActualizar->width()) / 2,
                         BitBtnActualizar->y());
}

void TFrmNmPidun::cmbEmpresaChange() {
  TFrmFormaProcesos::cmbEmpresaChange();
  FDtmGnLibre.gSmCodigoEmpresa = CurrentCompany();
  FDtmGnLibre.gStCodUsua = Session().gStCodiUsua;
  FDtmGnLibre.gStCodProg = Session().gStNombProg;
  TbsProgreso->SetTabVisible(false);
  // The log read for the failed rows is the company's: another company has none of this run.
  BitBtnReprocesarFallidos->setEnabled(false);
  BitBtnExportarFallidos->setEnabled(false);
  // A list written for another company is written again for this one (the query goes with it):
  // a run never takes the employees of the company left behind.
  if (FInEmpresaLista >= 0 && FInEmpresaLista != CurrentCompany()) rdgTipCreaClick();
}

void TFrmNmPidun::rdgTipCreaClick() {
  const int index = rdgTipCrea->ItemIndex();
  // The lists are narrowed to the current company, which neither statement names.
  const std::string company = std::to_string(CurrentCompany());
  if (index == 0 || index == 1) FInEmpresaLista = CurrentCompany();
  if (index == 0) {
    SClientDataSet& employees = FDtmNmPidun.CdsNmPidun();
    WriteLines(employees, kEmployeeStatementLines, "WHERE COD_EMPR = " + company);
    VSDBQbe1.SetDataset(&employees);
    DtsFrm.SetDataSet(&employees);
    VSDBQbe1.SetTag(0);
  } else if (index == 1) {
    SClientDataSet& contracts = FDtmNmPidun.CdsContr();
    WriteLines(contracts, kContractStatementLines, "AND A.COD_EMPR = " + company);
    VSDBQbe1.SetDataset(&contracts);
    DtsFrm.SetDataSet(&contracts);
    VSDBQbe1.SetTag(1);
  }
  VSDBQbe1.SetAbrirDataset(true);
  VSDBQbe1.Inicializar(Session().gBoUsuaAudi);
  VSDBQbe1.Vquery(" AND 1 = 0");
  VSDBQbe1Button->update();
  DBGFrm->RebuildColumns();
}

void TFrmNmPidun::BitBtnActualizarClick() {
  RefrescarEstado(&DCOMCnction, CurrentCompany(), Session().gInSessionID, FGauge.get(),
                  FLblNomEmpl.get(), FLblEllapsed.get(), FLblItemActual.get(), gDtHorInic, nullptr,
                  "");
}

void TFrmNmPidun::BitBtnErroresClick() {
  // The report's company is the current one: the company list stands on its row.
  if (!CdsEmpresa.Active()) CdsEmpresa.Open();
  CdsEmpresa.Locate("COD_EMPR", Variant(CurrentCompany()));
  FDtmGnLibre.GenerarRptError(Session().gInSessionID, CdsEmpresa, false);
}

std::vector<std::string> TFrmNmPidun::EntradasDelLog() {
  return SessionLogEntries(DCOMCnction, static_cast<int16_t>(CurrentCompany()),
                           Session().gInSessionID, Session().gStNombProg);
}

void TFrmNmPidun::HabilitarFallidos() {
  const bool enabled =
      BitBtnErrores->isEnabled() && !FailedEmployeeCodes(EntradasDelLog()).empty();
  BitBtnReprocesarFallidos->setEnabled(enabled);
  BitBtnExportarFallidos->setEnabled(enabled);
}

void TFrmNmPidun::BitBtnReprocesarFallidosClick() {
  const std::vector<std::string> codes = FailedEmployeeCodes(EntradasDelLog());
  if (codes.empty()) throw Exception("La última ejecución no tiene filas con errores.");
  // The list of the last run's creation type, narrowed to exactly its failed employees.
  rdgTipCrea->SetItemIndex(FInTipoUltimaEjecucion);
  rdgTipCreaClick();
  VSDBQbe1.Consultar({FailedRowsCondition(codes)});
  DBGFrm->RebuildColumns();
  BitBtnAceptaClick();
}

void TFrmNmPidun::BitBtnExportarFallidosClick() {
  const std::vector<std::string> entries = EntradasDelLog();
  const QString path = PedirArchivoFallidos();
  if (path.isEmpty()) return;
  report::ReplaceFile(path.toStdString(), "Error al exportar las filas con errores",
                      [&entries](const std::filesystem::path& pTemp) {
                        TTextFile file("archivo de filas con errores");
                        file.Open(pTemp, TTextFileMode::Replace);
                        file.WriteLine("codigo,motivo");
                        for (const std::string& entry : entries) {
                          const std::vector<std::string> code = FailedEmployeeCodes({entry});
                          if (code.empty()) continue;
                          // "1007:  reason": the reason follows the code's colon.
                          const std::string text = EntryText(entry);
                          const std::string reason = Trim(text.substr(text.find(':') + 1));
                          file.WriteLine(CsvField(code.front()) + "," + CsvField(reason));
                        }
                        file.Close();
                      });
}

void TFrmNmPidun::BitBtnAceptaClick() {
  SClientDataSet* dataSet = VSDBQbe1.Dataset();
  if (dataSet == nullptr) throw Exception(TRunLaunch::kNadaQueProcesar);
  TRunLaunch launch(DCOMCnction, FDtmGnLibre, *dataSet, FDtmNmPidun.CdsNmPidun(),
                    FDtmNmPidun.CdsContr(), FRunView);
  FLaunch = &launch;
  struct TForget {
    TFrmNmPidun& Form;
    ~TForget() {
      Form.FLaunch = nullptr;
      Form.FThread = nullptr;
      Form.FStGuid.clear();
      Form.BitBtnCancelarProceso->setEnabled(false);
      if (Form.FBoCerrarAlTerminar) {
        Form.FBoCerrarAlTerminar = false;
        QTimer::singleShot(0, Form.window(), [window = Form.window()] { window->close(); });
      }
    }
  } forget{*this};
  BitBtnReprocesarFallidos->setEnabled(false);
  BitBtnExportarFallidos->setEnabled(false);
  FInTipoUltimaEjecucion = rdgTipCrea->ItemIndex();
  launch.BitBtnAceptaClick(FInTipoUltimaEjecucion);
  gDtHorInic = launch.gDtHorInic;
  HabilitarFallidos();
}

std::string TFrmNmPidun::PedirCancelacion() {
  if (FStGuid.empty()) return {};
  Variant guid(FStGuid);
  Variant answer;
  Variant text(std::string{});
  const Variant result = DCOMCnction.AppServer().Call("Cancelar", guid, answer, text);
  return result.AsInteger() == 0 ? std::string{} : text.AsString();
}

void TFrmNmPidun::BitBtnCancelarProcesoClick() {
  if (FThread == nullptr) return;
  const std::string refusal = PedirCancelacion();
  if (!refusal.empty()) MessageBoxes().Show(refusal, TituloForma(), kMbOk, kMbIconWarning);
}

void TFrmNmPidun::EnabledTabProgreso(bool pEnabled) {
  TbsProgreso->SetTabVisible(pEnabled);
  PgeProceso->SetActivePage(pEnabled ? *TbsProgreso : *TbsRegistros);
  BitBtnErrores->setEnabled(pEnabled);
  BitBtnReprocesarFallidos->setEnabled(false);
  BitBtnExportarFallidos->setEnabled(false);
  VSDBQbe1Button->SetQbeEnabled(!pEnabled);
  cmbEmpresa->setEnabled(!pEnabled);
  DBGFrm->setEnabled(!pEnabled);
}

void TFrmNmPidun::OnBeforeProceso() { EnabledTabProgreso(true); }

void TFrmNmPidun::OnTerminateProceso(bool, bool) { EnabledTabProgreso(false); }

void TFrmNmPidun::closeEvent(QCloseEvent* pEvent) {
  if (FThread == nullptr) {
    TFrmFormaProcesos::closeEvent(pEvent);
    return;
  }
  // The run is asked to stop and the form closes once it has ended.
  FBoCerrarAlTerminar = true;
  RunHandler([this] { PedirCancelacion(); });
  pEvent->ignore();
}

void TFrmNmPidun::TRunView::SetStatisticsTabVisible(bool pBoVisible) {
  // A run ends on the employees page (Qt would show the next tab, the log, instead).
  if (!pBoVisible && FForm.PgeProceso->ActivePage() == FForm.TbsProgreso)
    FForm.PgeProceso->SetActivePage(*FForm.TbsRegistros);
  FForm.TbsProgreso->SetTabVisible(pBoVisible);
}

void TFrmNmPidun::TRunView::ActivateStatisticsPage() {
  FForm.PgeProceso->SetActivePage(*FForm.TbsProgreso);
}

void TFrmNmPidun::TRunView::SetStartControlEnabled(bool pBoEnabled) {
  FForm.BitBtnAcepta->setEnabled(pBoEnabled);
}

void TFrmNmPidun::TRunView::EnableErrorsButton() { FForm.BitBtnErrores->setEnabled(true); }

void TFrmNmPidun::TRunView::AppendLogLine(const std::string& pStLine) {
  FForm.MemLogResponse->AddLine(pStLine);
}

void TFrmNmPidun::TRunView::WaitFor(TThLiquidador& pThread) {
  FForm.FThread = &pThread;
  FForm.FStGuid = ValOfVarArray(pThread.DataIn(), 2, Variant(std::string{})).AsString();
  if (FForm.FLaunch != nullptr) FForm.gDtHorInic = FForm.FLaunch->gDtHorInic;
  FForm.BitBtnCancelarProceso->setEnabled(true);
  if (pThread.Finished()) return;
  // The window's loop runs while a helper thread sleeps on the worker's completion and then
  // wakes the loop: nothing here spins or polls.
  QEventLoop loop;
  std::thread waiter([&pThread, &loop] {
    pThread.WaitFor();
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  waiter.join();
}

}  // namespace velora
