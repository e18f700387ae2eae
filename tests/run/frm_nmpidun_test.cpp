// The process form through its real widgets, offscreen, against the reference server loaded in
// process on a demo database: its layout after creation, the creation type and the query
// dialog, whole runs driven as a user drives them (Accept, the message boxes answered, the
// statistics page refreshed, Cancel, closing during a run), and what stays after each. The
// screenshots go to <build>/tests/screenshots.
#include <velora/run/frm_nmpidun.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include <velora/framework/application.h>
#include <velora/framework/message_box.h>
#include <velora/framework/session.h>
#include <velora/framework/ui/ui_geometry.h>
#include <velora/monitor/est_timer.h>
#include <velora/report/preview/preview_window.h>
#include "tests/integration/fake_business_service.h"
#include "tests/support/qt_app.h"
#include "tests/support/scoped_env.h"
#include "tests/support/suite_server.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TBackend;
using testing::TSuiteServer;

// Given to the session as its ID in SetUpSession and used again in the GN_RGPRO queries below, so
// the registry counts see the rows of this form's run and no other session's.
constexpr int32_t kSession = 5120;
constexpr int kEmployees = 12;
constexpr char kCR = '\r';

// A message box as the user saw it.
struct TShownBox {
  std::string Text;
  std::string Caption;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Answers every message box with its first button once it shows, and the query dialog with the
// test's own answer; records what it answered.
class TUser : public QObject {
 public:
  // A filter on the application object sees the events of all widgets in its thread, so boxes and
  // dialogs that the form opens by itself are caught without the form knowing about the test.
  // Constructing it also makes sure the application exists before the fixture's SetUp runs.
  TUser() { testing::QtApp().installEventFilter(this); }
  ~TUser() override { qApp->removeEventFilter(this); }

  std::vector<TShownBox> Boxes;
  std::vector<int> PreviewPages;  // of each error report shown
  // Left empty, the dialog is accepted with its rows as they opened. Once set it stays set, so a
  // later query in the same test gets the same answer.
  std::function<void(TQbeDialog&)> AnswerQuery;
  // Runs after the box of this index has been answered (on the window's thread).
  std::function<void(std::size_t)> AfterBox;

  // Reacts to the Show event, which arrives while the window is still being opened. The answer is
  // therefore queued with the window as its context: it runs on a later turn of the event loop,
  // when the window is up, and is dropped if the window is destroyed first. Returning false in all
  // cases lets the event go on to its receiver.
  bool eventFilter(QObject* pObject, QEvent* pEvent) override {
    if (pEvent->type() != QEvent::Show) return false;
    if (auto* box = qobject_cast<QMessageBox*>(pObject)) {
      Boxes.push_back({box->text().toStdString(), box->windowTitle().toStdString(), box->icon()});
      // Fixed now and captured by value, because another box may be added to the list before the
      // queued answer runs.
      const std::size_t index = Boxes.size() - 1;
      QMetaObject::invokeMethod(
          box,
          [this, box, index] {
            // The click only asks a modal box's loop to end; the loop returns after this lambda
            // does. AfterBox therefore runs before the code that opened the box continues.
            box->buttons().front()->click();
            if (AfterBox) AfterBox(index);
          },
          Qt::QueuedConnection);
    } else if (auto* preview = dynamic_cast<report::TPreviewWindow*>(pObject)) {
      QMetaObject::invokeMethod(
          preview,
          [this, preview] {
            // The page count and the screenshot are taken before close(), while the report is
            // still on display.
            PreviewPages.push_back(preview->PageCount());
            testing::SaveScreenshot(*preview, "frm_nmpidun_reporte_errores");
            preview->close();
          },
          Qt::QueuedConnection);
    } else if (auto* dialog = dynamic_cast<TQbeDialog*>(pObject)) {
      QMetaObject::invokeMethod(
          dialog,
          [this, dialog] {
            if (AnswerQuery) AnswerQuery(*dialog);
            // Accept() validates the query and says whether it was taken; accept() then closes the
            // dialog. On a refusal the test is marked failed and the dialog is still closed
            // through reject(), because a modal dialog left open would keep the test waiting
            // inside the click that opened it.
            if (dialog->Accept()) {
              dialog->accept();
            } else {
              ADD_FAILURE() << dialog->LastError();
              dialog->reject();
            }
          },
          Qt::QueuedConnection);
    }
    return false;
  }
};

// Runs a handler each time a widget becomes disabled.
class TOnDisabled : public QObject {
 public:
  TOnDisabled(QWidget& pWidget, std::function<void()> pHandler)
      : FWidget(&pWidget), FHandler(std::move(pHandler)) {
    pWidget.installEventFilter(this);
  }
  // The widget may be gone first (its form freed by the test).
  ~TOnDisabled() override {
    if (FWidget) FWidget->removeEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* pEvent) override {
    // Qt sends EnabledChange for both directions, after the state has changed, so isEnabled()
    // tells them apart: going off runs the handler, coming back on does not.
    if (pEvent->type() == QEvent::EnabledChange && FWidget && !FWidget->isEnabled()) FHandler();
    return false;
  }

 private:
  // Becomes null by itself when the widget is deleted.
  // WholeRunThroughTheFormShowsProgressSummaryAndLogLine depends on this: it frees the form while
  // the watch on its Accept button still exists.
  QPointer<QWidget> FWidget;
  std::function<void()> FHandler;
};

// Joins with a line feed between lines and none at the end: {"a", "b"} gives "a\nb". The separator
// depends on text already being there, so an empty first line would leave no trace.
std::string Lines(std::initializer_list<std::string> pLines) {
  std::string text;
  for (const std::string& line : pLines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// Gives each test its own in-process server on a fresh demo database, a session that points at it,
// a fake business service and a simulated user. A test calls Create() once, optionally after
// SlowBusinessSystem(), then drives the real widgets. Boxes and dialogs are answered by FPerson
// from inside the form's own modal loops, so a click on Accept returns after the whole run, and
// the checks that follow it see the final state.
class FrmNmPidunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::QtApp();
    // Employees() is virtual and is called here, after construction, so a derived fixture's count
    // is the one that sizes the database.
    FServer = std::make_unique<TSuiteServer>(TBackend::Sqlite, "form", testing::SmallDemo(Employees()));
    MessageBoxes().ClearRecorded();
    // The application tag belongs to the whole process. It is saved here and put back in TearDown,
    // so a test that changes company does not affect the next one.
    FSavedCompany = Application().Tag();
    Application().SetTag(1);
    SetUpSession();
  }
  // The employees of the demo company.
  virtual int Employees() const { return kEmployees; }
  // The host's session for the in-process server.
  void SetUpSession() {
    // The session is shared by the whole process, so its fields are written anew for each test,
    // and once more when a test replaces the server.
    TSession& session = Session();
    session.gStProtocolo = "NET";
    session.gStParSrv = "";
    session.gStServerGUID = "{6D2B9E14-3A7C-4F80-9B15-C4E2A7D0F361}";
    session.gStServerName = "VNmPidun.VNmPidunDmr";
    session.gStServerGUIDNet = "{A47C0E92-5B3D-4E16-8F2A-9D61B3C8E0F5}";
    session.gStServerNameNet = "VNmPidunBD.VNmPidun";
    session.gStPublicKeyToken = "a1f07b93c25e6d48";
    session.gStAliasCnx = "VELORA";
    session.gStTipoUsuario = "A";
    // The same company as the application tag set in SetUp, here as text. The two have to agree
    // for the form to start on company 1.
    session.gStCodiEmpr = "1";
    session.gStDirIP = "127.0.0.1";
    session.gInSessionID = kSession;
  }
  void TearDown() override {
    // Order matters: the watch goes before the form whose button it filters, and the form before
    // the data module, because the form's query component and data source point at that module's
    // datasets.
    FStartWatch.reset();
    FForm.reset();
    FDtm.reset();
    Application().SetTag(FSavedCompany);
  }

  // The form as the plug-in makes it, shown at its design size.
  TFrmNmPidun& Create() {
    // Call this once per test. A second call would replace the data module while the earlier form
    // still points at its datasets.
    FDtm = std::make_unique<TDtmNmPidun>();
    FForm = std::make_unique<TFrmNmPidun>(*FDtm, FLibrary);
    FForm->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    return *FForm;
  }

  // Through the service, each create waiting pDelay.
  void SlowBusinessSystem(std::chrono::milliseconds pDelay) {
    // The delay stretches a run so that a test can act in the middle of it: refresh, cancel or
    // close. The variables below are held by the fixture's optionals, so they stay in force for
    // the rest of the test. Call this before Accept.
    FService.SetCreateDelay(pDelay);
    FTarget.emplace("VELORA_BS_TARGET", "http");
    FUrl.emplace("VELORA_BS_URL", FService.Url().c_str());
    FUser.emplace("VELORA_BS_USER", "integrador");
    FPassword.emplace("VELORA_BS_PASSWORD", "clave-de-prueba");
  }

  // The user picks a creation type and makes a query of all the company's employees.
  void ChooseAll(int pInType) {
    // The type is clicked first because it decides which dataset the query button works on. The
    // answer has to be in place before the second click, since the dialog opens and is answered
    // inside that click; when it returns, the list is already filled. IS NOT NULL on the employee
    // code holds for all employees, so no row is filtered out.
    QTest::mouseClick(FForm->rdgTipCrea->Button(pInType), Qt::LeftButton);
    FPerson.AnswerQuery = [](TQbeDialog& pDialog) {
      pDialog.Row("COD_EMPL").SetOperator("IS NOT NULL");
    };
    QTest::mouseClick(FForm->VSDBQbe1Button, Qt::LeftButton);
  }

  // Runs pAction inside the run's wait: once the start control goes off (step 10), the next
  // turn of the window's loop is the wait's.
  void DuringTheRun(std::function<void()> pAction) {
    // The handler fires while the form is still inside its Accept code, hence the zero timer:
    // running pAction directly would come before the wait begins, and the EnEjecucion() check
    // confirms the moment is right. The form is the timer's context, so nothing runs if it is
    // gone. The watch stays installed, so a second Accept in the same test would run pAction
    // again.
    FStartWatch = std::make_unique<TOnDisabled>(*FForm->BitBtnAcepta, [this, action = std::move(pAction)] {
      QTimer::singleShot(0, FForm.get(), [this, action] {
        EXPECT_TRUE(FForm->EnEjecucion());
        action();
      });
    });
  }

  int64_t Count(const std::string& pStSql) {
    // Asks the server's database directly, past the form and its datasets, so the result is
    // independent of what the form shows. The statement has to return a row, as an aggregate does,
    // because the first field is read without checking for the end.
    SQuery query(&FServer->Db());
    query.SQL().SetText(pStSql);
    query.Open();
    return query.Fields()[0].AsInteger();
  }
  int64_t RegistryRows() {
    return Count("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = " + std::to_string(kSession));
  }
  int64_t RegistryProgress() {
    // MAX over no rows is NULL, so COALESCE turns "no registry row yet" into 0 and a test can poll
    // this from the moment the run starts.
    return Count("SELECT COALESCE(MAX(NRO_REGI), 0) FROM GN_RGPRO WHERE RMT_IPRO = " +
                 std::to_string(kSession));
  }

  // The state that a run has to leave behind, whether it succeeded, failed or was cancelled: both
  // lists closed, no registry row for the session, the statistics page hidden and Accept available
  // again. The state of "&Errores" is left out because it depends on the outcome. It reads the
  // form, so call it before the form is freed.
  void ExpectCleanedUp() {
    EXPECT_TRUE(FForm->BitBtnAcepta->isEnabled());
    EXPECT_FALSE(FDtm->CdsNmPidun().Active());
    EXPECT_FALSE(FDtm->CdsContr().Active());
    EXPECT_EQ(RegistryRows(), 0);
    EXPECT_FALSE(FForm->TbsProgreso->TabVisible());
    EXPECT_EQ(FForm->PgeProceso->ActivePage(), FForm->TbsRegistros);
    EXPECT_FALSE(FForm->EnEjecucion());
    EXPECT_FALSE(FForm->BitBtnCancelarProceso->isEnabled());
  }

  // Members are destroyed in reverse order, so the server, declared first, outlives everything
  // that may still talk to it.
  std::unique_ptr<TSuiteServer> FServer;
  testing::TTempFolder FFolder{"velora-form"};
  // Built from FFolder, so it has to stay declared after it: members are initialised in the order
  // of their declaration.
  testing::TScopedEnv FStore{"VELORA_BS_DATABASE", (FFolder.Path() / "negocio.db").c_str()};
  testing::TScopedEnv FQuietLog{"VELORA_INPROC_LOG", "off"};
  testing::TFakeBusinessService FService;
  std::optional<testing::TScopedEnv> FTarget, FUrl, FUser, FPassword;
  // Shared with the form, which writes the company, user and program of the log key into it; the
  // tests read them back from here.
  TDtmGnLibre FLibrary;
  std::unique_ptr<TDtmNmPidun> FDtm;
  std::unique_ptr<TFrmNmPidun> FForm;
  TUser FPerson;
  std::unique_ptr<TOnDisabled> FStartWatch;
  int32_t FSavedCompany = 0;
};

struct TLayoutRow {
  const char* Name;
  std::function<QWidget*(TFrmNmPidun&)> Widget;
  QRect Bounds;  // at 96 dpi; width or height -1: sized by its text
  // An empty caption means that the text is not compared.
  const char* Caption;
  // The expected isVisible(), which also depends on the parents: a widget on a page that is not in
  // front counts as not visible without being hidden itself. That is why the statistics widgets
  // are listed as not visible but enabled.
  bool Visible;
  bool Enabled;
};

// Tries the kinds of widget that carry a text, a label, a button and a group box, in that order.
// Anything else falls back to its window title, which is empty unless somebody set it.
QString CaptionOf(QWidget& pWidget) {
  if (auto* label = dynamic_cast<QLabel*>(&pWidget)) return label->text();
  if (auto* button = dynamic_cast<QAbstractButton*>(&pWidget)) return button->text();
  if (auto* box = dynamic_cast<QGroupBox*>(&pWidget)) return box->title();
  return pWidget.windowTitle();
}

TEST_F(FrmNmPidunTest, LayoutAfterCreationIsTheFormsDesign) {
  TFrmNmPidun& form = Create();
  const auto at = [](int l, int t, int w, int h) { return QRect(l, t, w, h); };
  // Positions are relative to each widget's parent and converted to 96 dpi before the comparison,
  // so the table holds at any screen scaling. The numbers can be checked against the form's 648 by
  // 517: PnlVelora ends at 462 + 186 = 648 and PnlFrmPrncpal at 63 + 454 = 517.
  const TLayoutRow rows[] = {
      {"PnlMenu", [](TFrmNmPidun& f) { return f.PnlMenu; }, at(0, 0, 461, 63), "", true, true},
      {"NotasVelora", [](TFrmNmPidun& f) { return f.NotasVelora; }, at(8, 6, -1, -1),
       "Proceso de Integracion por Demanda Dunar", true, true},
      {"PnlVelora", [](TFrmNmPidun& f) { return f.PnlVelora; }, at(462, 0, 186, 63), "", true, true},
      {"ImgVelora", [](TFrmNmPidun& f) { return f.ImgVelora; }, at(2, 3, 181, 57), "", true, true},
      {"PnlFrmPrncpal", [](TFrmNmPidun& f) { return f.PnlFrmPrncpal; }, at(0, 63, 648, 454), "",
       true, true},
      {"Panel2", [](TFrmNmPidun& f) { return f.Panel2; }, at(1, 1, 646, 452), "", true, true},
      {"ScBFrm", [](TFrmNmPidun& f) { return static_cast<QWidget*>(f.ScBFrm); },
       at(6, 2, 634, 418), "", true, true},
      {"PnlOkCancel", [](TFrmNmPidun& f) { return f.PnlOkCancel; }, at(136, 344, 329, 48), "",
       true, true},
      {"BitBtnAcepta", [](TFrmNmPidun& f) { return f.BitBtnAcepta; }, at(16, 8, 89, 33),
       "&Aceptar", true, true},
      {"VSDBQbe1", [](TFrmNmPidun& f) { return f.VSDBQbe1Button; }, at(120, 8, 89, 33),
       "C&onsulta", true, true},
      {"BitBtnErrores", [](TFrmNmPidun& f) { return f.BitBtnErrores; }, at(224, 8, 89, 33),
       "&Errores", true, false},
      {"BitBtnAyuda", [](TFrmNmPidun& f) { return f.BitBtnAyuda; }, at(375, 41, 89, 33), "A&yuda",
       true, true},
      {"BitBtnCancela", [](TFrmNmPidun& f) { return f.BitBtnCancela; }, at(354, 41, 89, 33),
       "&Cancelar", true, true},
      {"Panel3", [](TFrmNmPidun& f) { return f.Panel3; }, at(6, 399, 634, 25), "", true, true},
      {"ProgressBar1", [](TFrmNmPidun& f) { return static_cast<QWidget*>(f.ProgressBar1); },
       at(1, 1, 632, 23), "", true, true},
      {"PnlStatus", [](TFrmNmPidun& f) { return f.PnlStatus; }, at(6, 424, 634, 24), "", true,
       true},
      {"rdgTipCrea", [](TFrmNmPidun& f) { return f.rdgTipCrea; }, at(3, 3, 238, 49), "Crear", true,
       true},
      {"PgeProceso", [](TFrmNmPidun& f) { return f.PgeProceso; }, at(3, 58, 633, 271), "", true,
       true},
      {"BitBtnReprocesarFallidos", [](TFrmNmPidun& f) { return f.BitBtnReprocesarFallidos; },
       at(252, 14, 140, 33), "Reprocesar &Fallidos", true, false},
      {"BitBtnExportarFallidos", [](TFrmNmPidun& f) { return f.BitBtnExportarFallidos; },
       at(400, 14, 140, 33), "E&xportar Fallidos", true, false},
      {"DBGFrm", [](TFrmNmPidun& f) { return f.DBGFrm; }, at(0, 0, -1, -1), "", true, true},
      {"MemLogResponse", [](TFrmNmPidun& f) { return f.MemLogResponse; }, at(0, 0, -1, -1), "",
       false, true},
      {"lblSubProceso", [](TFrmNmPidun& f) { return f.lblSubProceso; }, at(16, 24, -1, -1),
       "Procesando...", false, true},
      {"GroupBox1", [](TFrmNmPidun& f) { return f.GroupBox1; }, at(16, 40, 569, 105), "", false,
       true},
      {"Label1", [](TFrmNmPidun& f) { return f.Label1; }, at(16, 24, -1, -1),
       "Último Registro Procesado:", false, true},
      {"Label2", [](TFrmNmPidun& f) { return f.Label2; }, at(16, 48, -1, -1),
       "Tiempo Transcurrido:", false, true},
      {"LblNomEmpl", [](TFrmNmPidun& f) { return f.LblNomEmpl; }, at(176, 24, -1, -1),
       "Último Empleado", false, true},
      {"LblEllapsed", [](TFrmNmPidun& f) { return f.LblEllapsed; }, at(176, 48, -1, -1), "Lapso",
       false, true},
      {"LblItemActual", [](TFrmNmPidun& f) { return f.LblItemActual; }, at(520, 24, -1, -1),
       "0 de 0", false, true},
      {"GgePorProc", [](TFrmNmPidun& f) { return f.GgePorProc; }, at(16, 72, 537, 14), "", false,
       true},
  };
  for (const TLayoutRow& row : rows) {
    SCOPED_TRACE(row.Name);
    QWidget* widget = row.Widget(form);
    // Stops the test here, because the lines below dereference the widget.
    ASSERT_NE(widget, nullptr);
    const QRect bounds = Bounds96(*widget);
    EXPECT_EQ(bounds.left(), row.Bounds.left());
    EXPECT_EQ(bounds.top(), row.Bounds.top());
    if (row.Bounds.width() >= 0) {
      EXPECT_EQ(bounds.width(), row.Bounds.width());
    }
    if (row.Bounds.height() >= 0) {
      EXPECT_EQ(bounds.height(), row.Bounds.height());
    }
    if (*row.Caption) {
      EXPECT_EQ(CaptionOf(*widget).toStdString(), row.Caption);
    }
    EXPECT_EQ(widget->isVisible(), row.Visible);
    EXPECT_EQ(widget->isEnabled(), row.Enabled);
  }
  // The form, its pages and its initial state.
  EXPECT_EQ(form.windowTitle().toStdString(), TFrmNmPidun::kCaption);
  EXPECT_EQ(UnscalePx(form.width()), 648);
  EXPECT_EQ(UnscalePx(form.height()), 517);
  // The count includes the statistics page although its tab is hidden at this point, so the page
  // indexes stay the same when the tab appears.
  ASSERT_EQ(form.PgeProceso->count(), 3);
  EXPECT_EQ(form.PgeProceso->tabText(0).toStdString(), "Empleados a Procesar");
  EXPECT_EQ(form.PgeProceso->tabText(1).toStdString(), "Log General");
  EXPECT_EQ(form.PgeProceso->tabText(2).toStdString(), "Estadísticas del Proceso");
  EXPECT_EQ(form.PgeProceso->ActivePage(), form.TbsRegistros);
  EXPECT_TRUE(form.TabSheet1->TabVisible());
  EXPECT_FALSE(form.TbsProgreso->TabVisible());
  EXPECT_EQ(form.rdgTipCrea->ItemIndex(), 0);
  EXPECT_EQ(form.rdgTipCrea->Item(0), "Socio de Negocio");
  EXPECT_EQ(form.rdgTipCrea->Item(1), "Empleado");
  // The query component and the grid's data source have to point at the same dataset; otherwise a
  // query would fill one list while the grid shows the other.
  EXPECT_EQ(form.VSDBQbe1.Dataset(), &FDtm->CdsNmPidun());
  EXPECT_EQ(form.DtsFrm.DataSet(), &FDtm->CdsNmPidun());
  EXPECT_TRUE(form.VSDBQbe1.Enabled());
  EXPECT_TRUE(form.MemLogResponse->isReadOnly());
  EXPECT_EQ(form.BitBtnErrores->NumGlyphs(), 2);
  EXPECT_EQ(form.BitBtnActualizar->NumGlyphs(), 2);
  EXPECT_EQ(form.GgePorProc->Progress(), 0);
  EXPECT_EQ(Session().gStNombProg, "VNmPidun");
  // A default time stands for "no run started yet"; the whole-run test checks that it has moved
  // past this value.
  EXPECT_EQ(form.gDtHorInic, TDateTime());
  EXPECT_NE(form.Handle(), 0u);
  EXPECT_EQ(QWidget::find(form.Handle()), &form);

  // The grid's eleven columns with their labels; 64 wide but the three of default width.
  const char* const titles[] = {"Identificación", "Nombre",       "Apellidos",    "Teéfono Movil",
                                "eMail",          "Tipo Documento", "País",       "Departamento",
                                "Municipio",      "Nacionalidad", "Dirección"};
  ASSERT_EQ(form.DBGFrm->ColumnCount(), 11);
  for (int i = 0; i < 11; ++i) {
    const TGridColumn& column = form.DBGFrm->Column(i);
    EXPECT_EQ(column.Title, titles[i]) << i;
    EXPECT_TRUE(column.Visible);
    // The three columns that keep the default width are Identificación, País and Municipio; their
    // width is not checked.
    const bool keepsDefault = i == 0 || i == 6 || i == 8;
    if (!keepsDefault) {
      EXPECT_EQ(column.Width, 64) << i;
    }
  }
  testing::SaveScreenshot(form, "frm_nmpidun_creado");
}

TEST_F(FrmNmPidunTest, ActualizarStaysCentredOnTheStatisticsPage) {
  TFrmNmPidun& form = Create();
  form.TbsProgreso->SetTabVisible(true);
  form.PgeProceso->SetActivePage(*form.TbsProgreso);
  QCoreApplication::processEvents();
  // The page control is wider than its pages by its border. The difference is measured once and
  // added to each width below, so that the page itself, not the control, gets the wanted size.
  const int frame = form.PgeProceso->width() - form.TbsProgreso->width();
  // A page 625 wide (the design's) puts the 94-wide button at 265, rounding toward zero.
  for (const auto& [page, left] : {std::pair{625, 265}, std::pair{626, 266}, std::pair{95, 0}}) {
    // The button's left edge is half of what the page leaves free: (625 - 94) / 2 = 265.5 gives
    // 265, (626 - 94) / 2 gives 266, and (95 - 94) / 2 = 0.5 gives 0.
    form.PgeProceso->resize(ScalePx(page) + frame, form.PgeProceso->height());
    form.FormResize();
    ASSERT_EQ(form.TbsProgreso->width(), ScalePx(page));
    EXPECT_EQ(Bounds96(*form.BitBtnActualizar).left(), left) << page;
    EXPECT_EQ(Bounds96(*form.BitBtnActualizar).width(), 94);
  }
  // The whole form growing by 200: the page control follows its right edge, the button the
  // middle of its page, also while another page is shown.
  form.PgeProceso->SetActivePage(*form.TbsRegistros);
  // 848 is the design's 648 plus 200, so the page control goes from 633 to 833.
  form.CambiarTamano(ScalePx(848), ScalePx(517));
  EXPECT_EQ(Bounds96(*form.PgeProceso).width(), 833);
  EXPECT_EQ(form.TbsProgreso->width(), form.TbsRegistros->width());
  // Compared in real pixels, not at 96 dpi, so that the conversion's rounding cannot hide an error
  // of one pixel.
  EXPECT_EQ(form.BitBtnActualizar->x(),
            (form.TbsProgreso->width() - form.BitBtnActualizar->width()) / 2);
  // Changes the height alone; the width of 848 set before has to survive it.
  form.CambiarAltura(ScalePx(600));
  EXPECT_EQ(UnscalePx(form.height()), 600);
  EXPECT_EQ(UnscalePx(form.width()), 848);
}

TEST_F(FrmNmPidunTest, CreationTypeSwitchesListColumnsAndTabCaption) {
  TFrmNmPidun& form = Create();
  QTest::mouseClick(form.rdgTipCrea->Button(1), Qt::LeftButton);
  EXPECT_EQ(form.VSDBQbe1.Dataset(), &FDtm->CdsContr());
  EXPECT_EQ(form.VSDBQbe1.Tag(), 1);
  EXPECT_EQ(form.DtsFrm.DataSet(), &FDtm->CdsContr());
  ASSERT_EQ(form.DBGFrm->ColumnCount(), 13);
  EXPECT_EQ(form.DBGFrm->Column(1).Title, "Cotnrato");
  EXPECT_EQ(form.DBGFrm->Column(12).Title, "eMail");
  // The list is open but has no rows: choosing a type shows its columns, and the rows come with
  // the user's query.
  EXPECT_TRUE(FDtm->CdsContr().Active());
  EXPECT_EQ(form.DBGFrm->Model().rowCount(), 0);
  // Opening the contract list leaves the first tab's caption alone.
  EXPECT_EQ(form.TbsRegistros->Caption(), "Empleados a Procesar");
  testing::SaveScreenshot(form, "frm_nmpidun_empleado");

  QTest::mouseClick(form.rdgTipCrea->Button(0), Qt::LeftButton);
  EXPECT_EQ(form.VSDBQbe1.Dataset(), &FDtm->CdsNmPidun());
  EXPECT_EQ(form.VSDBQbe1.Tag(), 0);
  ASSERT_EQ(form.DBGFrm->ColumnCount(), 11);
  EXPECT_EQ(form.DBGFrm->Column(3).Title, "Teéfono Movil");
  EXPECT_EQ(form.DBGFrm->Model().rowCount(), 0);
  // Reopening the employee list does recount and puts the number in the caption, 0 here because no
  // query has been made.
  EXPECT_EQ(form.TbsRegistros->Caption(), "Empleados a Procesar (0)");

  // The user's query: every employee of the company, shown in the grid and counted in the tab.
  FPerson.AnswerQuery = [](TQbeDialog& pDialog) {
    pDialog.Row("COD_EMPL").SetOperator("IS NOT NULL");
  };
  QTest::mouseClick(form.VSDBQbe1Button, Qt::LeftButton);
  EXPECT_EQ(form.DBGFrm->Model().rowCount(), kEmployees);
  EXPECT_EQ(form.TbsRegistros->Caption(), "Empleados a Procesar (" + std::to_string(kEmployees) + ")");
  EXPECT_EQ(form.PgeProceso->tabText(0).toStdString(), form.TbsRegistros->Caption());
  EXPECT_FALSE(form.DBGFrm->Model().data(form.DBGFrm->Model().index(0, 1), Qt::DisplayRole)
                   .toString()
                   .isEmpty());
  testing::SaveScreenshot(form, "frm_nmpidun_consulta");
}

// A list of many packets: the grid holds what it shows and a packet or so more, the caption
// counts the whole list by the server's count, and scrolling to the end of the grid brings
// the next packets until the grid shows the whole list, in its order.
class FrmNmPidunLongListTest : public FrmNmPidunTest {
 protected:
  // With packets of 40 this takes seven fetches, since 260 / 40 = 6.5, so a single fetch cannot
  // pass for the whole list.
  static constexpr int kLongList = 260;
  int Employees() const override { return kLongList; }
};

TEST_F(FrmNmPidunLongListTest, TheGridFetchesPacketsAsItScrollsAndTheCaptionCountsAll) {
  constexpr int32_t kPacket = 40;
  TFrmNmPidun& form = Create();
  // Set before the query, so that its first fetch already uses the small packet.
  FDtm->CdsNmPidun().SetPacketRecords(kPacket);
  ChooseAll(0);
  TDataSetModel& model = form.DBGFrm->Model();
  const int shown = model.rowCount();
  EXPECT_GE(shown, kPacket);
  EXPECT_LT(shown, kLongList) << "the whole list was fetched for the first page";
  EXPECT_EQ(shown, FDtm->CdsNmPidun().RecordCount());
  EXPECT_EQ(form.TbsRegistros->Caption(), "Empleados a Procesar (" + std::to_string(kLongList) + ")");
  testing::SaveScreenshot(form, "frm_nmpidun_lista_larga");

  int scrolls = 0;
  // Starting from -1 lets the first pass run. After that the loop goes on while the last scroll
  // brought new rows and some are still missing, so a grid that stops fetching ends the loop and
  // fails the count below instead of hanging the test.
  for (int before = -1; model.rowCount() > before && model.rowCount() < kLongList; ++scrolls) {
    before = model.rowCount();
    form.DBGFrm->scrollToBottom();
    // Lets the grid handle the scroll, and fetch, before its rows are counted again.
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(model.rowCount(), kLongList);
  EXPECT_GT(scrolls, 1) << "one scroll fetched the whole list";
  EXPECT_FALSE(FDtm->CdsNmPidun().MoreRows());
  SQuery expected(&FServer->Db());
  expected.SQL().SetText("SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 ORDER BY COD_EMPL");
  expected.Open();
  for (int row = 0; row < kLongList; ++row, expected.Next()) {
    ASSERT_FALSE(expected.Eof());
    // Both sides are compared as numbers, so the way the grid formats a code does not matter. The
    // assertion ends the test at the first difference, because one row out of place would make the
    // rows after it fail too.
    ASSERT_EQ(model.data(model.index(row, 0), Qt::DisplayRole).toString().toDouble(),
              expected.Fields()[0].AsFloat())
        << "row " << row;
  }
  EXPECT_EQ(form.TbsRegistros->Caption(), "Empleados a Procesar (" + std::to_string(kLongList) + ")");
  testing::SaveScreenshot(form, "frm_nmpidun_lista_larga_final");
}

TEST_F(FrmNmPidunTest, ChangingTheCompanySetsTheLogKeyAndHidesTheStatistics) {
  TFrmNmPidun& form = Create();
  form.EnabledTabProgreso(true);
  ASSERT_TRUE(form.TbsProgreso->TabVisible());
  // Set after the form exists, so finding it in the log key below shows that the user is read when
  // the company is selected.
  Session().gStCodiUsua = "ADMIN";
  ASSERT_TRUE(form.SeleccionarEmpresa(1));
  EXPECT_EQ(FLibrary.gSmCodigoEmpresa, 1);
  EXPECT_EQ(FLibrary.gStCodUsua, "ADMIN");
  EXPECT_EQ(FLibrary.gStCodProg, "VNmPidun");
  EXPECT_FALSE(form.TbsProgreso->TabVisible());
  // A company that does not exist is refused with false.
  EXPECT_FALSE(form.SeleccionarEmpresa(99));
}

TEST_F(FrmNmPidunTest, AnotherCompanyRewritesTheListForIt) {
  TDemoDataSize size = testing::SmallDemo(kEmployees);
  size.InCompanies = 2;
  // Freed before the next one is built; a plain assignment would start the new server while the
  // old one was still running.
  FServer.reset();
  FServer = std::make_unique<TSuiteServer>(TBackend::Sqlite, "form2", size);
  SetUpSession();
  TFrmNmPidun& form = Create();
  ASSERT_EQ(form.cmbEmpresa->count(), 2);
  ChooseAll(0);
  const int first = form.DBGFrm->Model().rowCount();
  ASSERT_GT(first, 0);
  // The line break is part of the match, so that "= 1" cannot also be satisfied by a company such
  // as 10.
  EXPECT_THAT(FDtm->CdsNmPidun().CommandText(), HasSubstr("WHERE COD_EMPR = 1\r\n"));
  ASSERT_TRUE(form.SeleccionarEmpresa(2));
  EXPECT_EQ(CurrentCompany(), 2);
  EXPECT_EQ(Session().gStCodiEmpr, "2");
  EXPECT_EQ(FLibrary.gSmCodigoEmpresa, 2);
  // The list is company 2's and holds no rows until the user's next query.
  EXPECT_THAT(FDtm->CdsNmPidun().CommandText(), HasSubstr("WHERE COD_EMPR = 2\r\n"));
  EXPECT_EQ(form.DBGFrm->Model().rowCount(), 0);
  FPerson.AnswerQuery = [](TQbeDialog& pDialog) {
    pDialog.Row("COD_EMPL").SetOperator("IS NOT NULL");
  };
  QTest::mouseClick(form.VSDBQbe1Button, Qt::LeftButton);
  EXPECT_GT(form.DBGFrm->Model().rowCount(), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPR = 2"),
            form.DBGFrm->Model().rowCount());
}

TEST_F(FrmNmPidunTest, EnabledTabProgresoSwitchesPagesAndControls) {
  TFrmNmPidun& form = Create();
  // Called directly, with no run behind it, to test the switch of pages and controls by itself;
  // OnTerminateProceso below has to undo all of it.
  form.OnBeforeProceso();
  EXPECT_TRUE(form.TbsProgreso->TabVisible());
  EXPECT_EQ(form.PgeProceso->ActivePage(), form.TbsProgreso);
  EXPECT_TRUE(form.BitBtnErrores->isEnabled());
  EXPECT_FALSE(form.VSDBQbe1Button->isEnabled());
  EXPECT_FALSE(form.VSDBQbe1.Enabled());
  EXPECT_FALSE(form.cmbEmpresa->isEnabled());
  EXPECT_FALSE(form.DBGFrm->isEnabled());
  form.OnTerminateProceso(true, true);
  EXPECT_FALSE(form.TbsProgreso->TabVisible());
  EXPECT_EQ(form.PgeProceso->ActivePage(), form.TbsRegistros);
  EXPECT_FALSE(form.BitBtnErrores->isEnabled());
  EXPECT_TRUE(form.VSDBQbe1Button->isEnabled());
  EXPECT_TRUE(form.cmbEmpresa->isEnabled());
  EXPECT_TRUE(form.DBGFrm->isEnabled());
}

TEST_F(FrmNmPidunTest, ActualizarBeforeAnyRunDoesNothing) {
  // The monitor's state is global and may remain from an earlier test; without this, the null
  // check on EstTimer() below would depend on the order of the tests.
  LiberarEstado();
  TFrmNmPidun& form = Create();
  form.TbsProgreso->SetTabVisible(true);
  form.PgeProceso->SetActivePage(*form.TbsProgreso);
  QTest::mouseClick(form.BitBtnActualizar, Qt::LeftButton);
  EXPECT_EQ(EstTimer(), nullptr);
  EXPECT_EQ(form.LblItemActual->Caption(), "0 de 0");
  EXPECT_EQ(form.LblNomEmpl->Caption(), "Último Empleado");
  EXPECT_TRUE(FPerson.Boxes.empty());
}

TEST_F(FrmNmPidunTest, AcceptWithAnEmptyListSaysSoAndTouchesNothing) {
  TFrmNmPidun& form = Create();
  QTest::mouseClick(form.rdgTipCrea->Button(0), Qt::LeftButton);  // the list: no rows
  QTest::mouseClick(form.BitBtnAcepta, Qt::LeftButton);
  // Exactly one box: the refusal comes before the notice that a starting run shows.
  ASSERT_EQ(FPerson.Boxes.size(), 1u);
  EXPECT_EQ(FPerson.Boxes[0].Text, "Por favor asigne un conjunto de datos a procesar...");
  EXPECT_EQ(FPerson.Boxes[0].Caption, TFrmNmPidun::kTituloForma);
  EXPECT_EQ(FPerson.Boxes[0].Icon, QMessageBox::Critical);
  EXPECT_FALSE(form.TbsProgreso->TabVisible());
  EXPECT_EQ(form.PgeProceso->ActivePage(), form.TbsRegistros);
  EXPECT_TRUE(form.BitBtnAcepta->isEnabled());
  EXPECT_EQ(form.MemLogResponse->LineCount(), 0);
  EXPECT_FALSE(form.EnEjecucion());
}

// A whole run as a user makes it: creation type, query, Accept; the statistics page refreshed
// while the server works; the summary, the log line and the cleanup after it.
TEST_F(FrmNmPidunTest, WholeRunThroughTheFormShowsProgressSummaryAndLogLine) {
  SlowBusinessSystem(150ms);
  TFrmNmPidun& form = Create();
  ChooseAll(0);
  ASSERT_EQ(form.DBGFrm->Model().rowCount(), kEmployees);
  int64_t seenProgress = 0;
  DuringTheRun([&] {
    EXPECT_TRUE(form.TbsProgreso->TabVisible());
    EXPECT_EQ(form.PgeProceso->ActivePage(), form.TbsProgreso);
    EXPECT_FALSE(form.BitBtnAcepta->isEnabled());
    EXPECT_TRUE(form.BitBtnCancelarProceso->isEnabled());
    EXPECT_EQ(form.LblItemActual->Caption(), "0 de " + std::to_string(kEmployees));
    EXPECT_EQ(form.LblEllapsed->Caption(), "0D:0H:0M:0S");
    // Red is the low byte and green the next one, so 256 * 255 is full green with no red. With 12
    // employees, a first refresh at 6 done (6 * 2 <= 12) gives red 42 and full green; at 7 done it
    // gives no red and green 212, from 255 - 42.5 = 212.5 cut down.
    EXPECT_EQ(form.GgePorProc->ForeColor(), 256u * 255);
    // The server has written some progress: the user asks for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return RegistryProgress() >= 3; }, 20000));
    QTest::mouseClick(form.BitBtnActualizar, Qt::LeftButton);
    // Read once and then used for the label, the gauge and the colour. These checks run without
    // returning to the event loop, so they all see the same refresh even though the server goes on
    // working.
    seenProgress = form.GgePorProc->Progress();
    EXPECT_GE(seenProgress, 3);
    EXPECT_LT(seenProgress, kEmployees);
    EXPECT_EQ(form.LblItemActual->Caption(),
              std::to_string(seenProgress) + " de " + std::to_string(kEmployees));
    EXPECT_THAT(form.LblNomEmpl->Caption(), ::testing::MatchesRegex("[0-9]+ .+"));
    EXPECT_THAT(form.LblEllapsed->Caption(), StartsWith("0D:0H:0M:"));
    // The first refresh adds one step of red (255 / 6 = 42.5) up to half done, and takes one
    // step of green past it.
    EXPECT_EQ(form.GgePorProc->ForeColor(),
              seenProgress * 2 <= kEmployees ? 42u + 256u * 255 : 256u * 212);
    EXPECT_TRUE(EstTimer()->TimerEnabled());
    testing::SaveScreenshot(form, "frm_nmpidun_en_proceso");
  });
  QTest::mouseClick(form.BitBtnAcepta, Qt::LeftButton);

  // Checked again outside the lambda: if the hook had not run, its checks would have been skipped
  // in silence and the value would still be 0.
  EXPECT_GE(seenProgress, 3);
  ASSERT_EQ(FPerson.Boxes.size(), 2u);
  EXPECT_EQ(FPerson.Boxes[0].Text,
            Lines({"Podrá consultar el estado del proceso en la pestaña \"Estadísticas del "
                   "Proceso\".",
                   "Una vez terminado el proceso se indicará la finalización del mismo."}));
  EXPECT_EQ(FPerson.Boxes[0].Icon, QMessageBox::Information);
  const TShownBox& summary = FPerson.Boxes[1];
  EXPECT_EQ(summary.Caption, TFrmNmPidun::kTituloForma);
  EXPECT_THAT(summary.Text, StartsWith("Tiempo Total: 0D:0H:"));
  EXPECT_THAT(summary.Text, EndsWith("\nRegistros procesados: 12 de 12\nProceso Terminado "
                                     "Exitosamente."));
  EXPECT_EQ(summary.Icon, QMessageBox::Information);
  EXPECT_FALSE(form.BitBtnErrores->isEnabled());
  ASSERT_EQ(form.MemLogResponse->LineCount(), 1);
  EXPECT_THAT(form.MemLogResponse->Line(0), HasSubstr("12"));
  EXPECT_EQ(FService.Stored().size(), static_cast<std::size_t>(kEmployees));
  EXPECT_GT(form.gDtHorInic, TDateTime());
  ExpectCleanedUp();
  testing::SaveScreenshot(form, "frm_nmpidun_terminado");

  // Freed as the plug-in frees it: the monitor and its timer go with the form.
  ASSERT_NE(EstTimer(), nullptr);
  FForm.reset();
  EXPECT_EQ(EstTimer(), nullptr);
}

TEST_F(FrmNmPidunTest, RunWithARefusedSignInEndsWithTheErrorSummaryAndEnablesErrores) {
  TFrmNmPidun& form = Create();
  ChooseAll(1);
  ASSERT_GT(form.DBGFrm->Model().rowCount(), 0);
  // Changed after the form has signed in and listed the rows, so the failure falls on the worker's
  // own sign-in during the run.
  Session().gStPassUsua = "no-es-la-clave";  // the form is signed in; the worker is refused
  QTest::mouseClick(form.BitBtnAcepta, Qt::LeftButton);
  ASSERT_EQ(FPerson.Boxes.size(), 2u);
  const TShownBox& summary = FPerson.Boxes[1];
  // The error summary has a space before the colon and the successful one has none, so the opening
  // alone tells which of the two texts was built.
  EXPECT_THAT(summary.Text, StartsWith("Tiempo Total : 0D:0H:"));
  EXPECT_THAT(summary.Text, EndsWith("\nProceso Terminado con Errores. Ver Detalle."));
  EXPECT_EQ(summary.Icon, QMessageBox::Critical);
  EXPECT_TRUE(form.BitBtnErrores->isEnabled());
  // The worker's reason, then the server's (empty) log text.
  ASSERT_EQ(form.MemLogResponse->LineCount(), 2);
  EXPECT_EQ(form.MemLogResponse->Line(0),
            "Error en la ejecución del hilo de Liquidación: Error al iniciar sesión: usuario o "
            "contraseña incorrectos");
  EXPECT_EQ(form.MemLogResponse->Line(1), "");
  ExpectCleanedUp();

  // A later run without errors leaves "&Errores" enabled.
  Session().gStPassUsua = testing::kSuitePassword;
  // The query has to be made again, because the end of the first run closed both lists.
  ChooseAll(0);
  // Emptied so that positions 0 and 1 mean the notice and the summary of this second run.
  FPerson.Boxes.clear();
  QTest::mouseClick(form.BitBtnAcepta, Qt::LeftButton);
  ASSERT_EQ(FPerson.Boxes.size(), 2u);
  EXPECT_THAT(FPerson.Boxes[1].Text, HasSubstr("Proceso Terminado Exitosamente."));
  EXPECT_TRUE(form.BitBtnErrores->isEnabled());
  // The log grows from run to run: two lines from the refused run plus one from this one.
  EXPECT_EQ(form.MemLogResponse->LineCount(), 3);
}

TEST_F(FrmNmPidunTest, ErroresOpensTheReportOfARunWithFailedRows) {
  SlowBusinessSystem(1ms);
  FService.FailCreate(2, testing::TFakeBusinessService::TFailure::RefusedPermanently);
  FService.FailCreate(5, testing::TFakeBusinessService::TFailure::RefusedPermanently);
  TFrmNmPidun& form = Create();
  ChooseAll(0);
  QTest::mouseClick(form.BitBtnAcepta, Qt::LeftButton);
  ASSERT_EQ(FPerson.Boxes.size(), 2u);
  // Refused rows count as processed: the summary says 12 of 12 although 10 were stored.
  EXPECT_THAT(FPerson.Boxes[1].Text, HasSubstr("Registros procesados: 12 de 12"));
  EXPECT_THAT(FPerson.Boxes[1].Text, EndsWith("Proceso Terminado con Errores. Ver Detalle."));
  ASSERT_TRUE(form.BitBtnErrores->isEnabled());
  EXPECT_EQ(FService.Stored().size(), static_cast<std::size_t>(kEmployees - 2));
  QTest::mouseClick(form.BitBtnErrores, Qt::LeftButton);
  ASSERT_EQ(FPerson.PreviewPages.size(), 1u);
  EXPECT_GE(FPerson.PreviewPages[0], 1);
  EXPECT_EQ(FPerson.Boxes.size(), 2u) << "no failure box";
}

// After a run with two refused rows: "Reprocesar Fallidos" runs exactly those two employees
// again (the service now accepting them), and "Exportar Fallidos" writes them with their
// reasons; a run without failed rows leaves both off.
TEST_F(FrmNmPidunTest, FailedRowsAreRerunExactlyAndExportedWithTheirReasons) {
  SlowBusinessSystem(1ms);
  FService.FailCreate(2, testing::TFakeBusinessService::TFailure::RefusedPermanently);
  FService.FailCreate(5, testing::TFakeBusinessService::TFailure::RefusedPermanently);
  TFrmNmPidun& form = Create();
  ChooseAll(0);
  QTest::mouseClick(form.BitBtnAcepta, Qt::LeftButton);
  ASSERT_EQ(FPerson.Boxes.size(), 2u);
  ASSERT_TRUE(form.BitBtnErrores->isEnabled());
  EXPECT_TRUE(form.BitBtnReprocesarFallidos->isEnabled());
  EXPECT_TRUE(form.BitBtnExportarFallidos->isEnabled());
  testing::SaveScreenshot(form, "frm_nmpidun_con_fallidos");

  // The failed employees: the company's that the service did not store.
  std::set<std::string> failed;
  {
    SQuery query(&FServer->Db());
    query.SQL().SetText("SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1");
    query.Open();
    const auto stored = FService.Stored();
    for (query.First(); !query.Eof(); query.Next()) {
      const std::string code = query.FieldByName("COD_EMPL").AsString();
      // The service files each record under its request path, so an employee whose path is absent
      // was refused. This finds the failed codes without relying on the form's own list.
      if (!stored.count("/api/partners/" + code)) failed.insert(code);
    }
  }
  ASSERT_EQ(failed.size(), 2u);

  // The export: a header, then each failed row's code and reason.
  const std::filesystem::path csv = FFolder.Path() / "fallidos.csv";
  // Takes the place of the file dialog, which nobody could answer here. It holds csv by reference,
  // so it may be called only while this test is running.
  form.PedirArchivoFallidos = [&csv] { return QString::fromStdString(csv.string()); };
  QTest::mouseClick(form.BitBtnExportarFallidos, Qt::LeftButton);
  ASSERT_EQ(FPerson.Boxes.size(), 2u) << FPerson.Boxes.back().Text;
  // Binary, so that CR LF reaches the check below unchanged on platforms that translate line ends.
  std::ifstream in(csv, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  std::vector<std::string> lines;
  // Cuts the text at each CR LF. The header is 13 characters long, so the next line starts at 13 +
  // 2 = 15. Text after the last CR LF would find no end and fail the assertion.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0], "codigo,motivo");
  std::set<std::string> exported;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // The first comma ends the code; later ones belong to the reason.
    const std::size_t comma = lines[i].find(',');
    ASSERT_NE(comma, std::string::npos) << lines[i];
    exported.insert(lines[i].substr(0, comma));
    const std::string reason = lines[i].substr(comma + 1);
    EXPECT_FALSE(reason.empty()) << lines[i];
    // The log entries carry the code in bold markup, which must not reach the file.
    EXPECT_THAT(reason, ::testing::Not(HasSubstr("<b>"))) << lines[i];
    std::cout << "CSV: " << lines[i] << "\n";
  }
  EXPECT_EQ(exported, failed);
  std::size_t leftovers = 0;
  // Compares by prefix, so a temporary file named after the target with something added would be
  // counted too. The folder may hold other files, such as the business store.
  for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path()))
    leftovers += entry.path().filename().string().starts_with("fallidos.csv") ? 1 : 0;
  EXPECT_EQ(leftovers, 1u) << "no temporary file stays";

  // The re-run: exactly the two, now accepted.
  FPerson.Boxes.clear();
  QTest::mouseClick(form.BitBtnReprocesarFallidos, Qt::LeftButton);
  ASSERT_EQ(FPerson.Boxes.size(), 2u) << FPerson.Boxes.back().Text;
  EXPECT_THAT(FPerson.Boxes[1].Text, HasSubstr("Registros procesados: 2 de 2"));
  EXPECT_THAT(FPerson.Boxes[1].Text, EndsWith("Proceso Terminado Exitosamente."));
  const auto stored = FService.Stored();
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kEmployees));
  for (const std::string& code : failed) {
    // Once in total over both runs: the refused attempt stored nothing and the re-run stored the
    // employee a single time.
    EXPECT_EQ(FService.StoreCount("/api/partners/" + code), 1) << code;
  }
  // The ten employees accepted in the first run must not have been sent again.
  for (const auto& [key, body] : stored) EXPECT_EQ(FService.StoreCount(key), 1) << key;
  EXPECT_FALSE(form.BitBtnReprocesarFallidos->isEnabled());
  EXPECT_FALSE(form.BitBtnExportarFallidos->isEnabled());
  ExpectCleanedUp();
}

TEST_F(FrmNmPidunTest, CancelDuringARunEndsItWithItsSummary) {
  SlowBusinessSystem(200ms);
  TFrmNmPidun& form = Create();
  ChooseAll(0);
  DuringTheRun([&] {
    // Waits until some rows are stored, so that the cancel falls in the middle of the work and not
    // before it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return FService.Stored().size() >= 2; }, 20000));
    EXPECT_FALSE(form.GuidEnCurso().empty());
    QTest::mouseClick(form.BitBtnCancelarProceso, Qt::LeftButton);
  });
  QTest::mouseClick(form.BitBtnAcepta, Qt::LeftButton);
  // The message looks at a third box only when there is one, so that a failure shows the
  // unexpected text.
  ASSERT_EQ(FPerson.Boxes.size(), 2u) << (FPerson.Boxes.size() > 2 ? FPerson.Boxes[2].Text : "");
  const TShownBox& summary = FPerson.Boxes[1];
  EXPECT_THAT(summary.Text, StartsWith("Tiempo Total : "));
  EXPECT_THAT(summary.Text, HasSubstr("Proceso Terminado con Errores. Ver Detalle."));
  EXPECT_LT(FService.Stored().size(), static_cast<std::size_t>(kEmployees));
  EXPECT_THAT(form.MemLogResponse->Line(0), ::testing::Not(::testing::IsEmpty()));
  ExpectCleanedUp();
}

TEST_F(FrmNmPidunTest, ClosingDuringARunCancelsItAndClosesOnceItEnded) {
  SlowBusinessSystem(200ms);
  TFrmNmPidun& form = Create();
  ChooseAll(0);
  // Starts as true so that the check after the run also fails if the hook did not run.
  bool closedDuringRun = true;
  DuringTheRun([&] {
    EXPECT_TRUE(QTest::qWaitFor([&] { return FService.Stored().size() >= 2; }, 20000));
    // close() returns false because the form refuses the event while a run is going on; it stays
    // visible and cancels the run instead.
    closedDuringRun = form.close();
    EXPECT_TRUE(form.isVisible());
  });
  QTest::mouseClick(form.BitBtnAcepta, Qt::LeftButton);
  EXPECT_FALSE(closedDuringRun);
  // The notice and the summary, as in any run: closing asks no further question.
  ASSERT_EQ(FPerson.Boxes.size(), 2u);
  EXPECT_LT(FService.Stored().size(), static_cast<std::size_t>(kEmployees));
  ExpectCleanedUp();
  // The close asked for during the run happens once it has ended.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000));
}

}  // namespace
}  // namespace velora
