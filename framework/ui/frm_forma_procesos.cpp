/*
 * Builds the window that process forms derive from and joins its controls to the session. The
 * constructor lays out the widgets and connects their signals; FormCreate then points the
 * connection at the server, fills the company selector and makes one company current in the
 * application and the session. Accept clicks, selector changes and resizes reach the virtual
 * handlers through RunHandler, which turns exceptions into an error box. FBoFilling holds back the
 * selector's signal while its list is rebuilt. FormResize restates the constructor's coordinates
 * as distances to the edges, so the two must change together.
 */
#include <velora/framework/ui/frm_forma_procesos.h>

#include <QComboBox>
#include <QFrame>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>

#include <limits>

#include <velora/framework/application.h>
#include <velora/framework/message_box.h>
#include <velora/framework/session.h>
#include <velora/framework/ui/ui_geometry.h>
#include <velora/framework/ui/ui_text.h>

namespace velora {
namespace {

QFrame* Panel(QWidget* pParent, QFrame::Shadow pShadow = QFrame::Raised) {
  auto* panel = new QFrame(pParent);
  panel->setFrameStyle(QFrame::Panel | pShadow);
  panel->setLineWidth(1);
  return panel;
}

// The suite's logo: its name on the house colours.
QPixmap Logo(int pInWidth, int pInHeight) {
  QPixmap logo(ScalePx(pInWidth), ScalePx(pInHeight));
  logo.fill(QColor(0, 51, 102));
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(255, 204, 0));
  QFont font = SuiteFont(30, true);
  font.setItalic(true);
  painter.setFont(font);
  painter.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("Velora"));
  return logo;
}

}  // namespace

TFrmFormaProcesos::TFrmFormaProcesos(QWidget* pParent)
    : QWidget(pParent),
      DCOMCnction(CreateComponent<SDCOMConnection>("DCOMCnction")),
      DtsFrm(CreateComponent<SDataSource>("DtsFrm")),
      VSDBQbe1(CreateComponent<TVSDBQbe>("VSDBQbe1")),
      CdsEmpresa(CreateComponent<SClientDataSet>("CdsEmpresa")) {
  setFont(SuiteFont());
  setAutoFillBackground(true);
  resize(ScalePx(648), ScalePx(517));

  PnlMenu = Panel(this);
  SetBounds(*PnlMenu, 0, 0, 461, 63);
  NotasVelora = new TLabel(PnlMenu);
  NotasVelora->setFont(SuiteFont(13, true));
  SetBounds(*NotasVelora, 8, 6, 440, 20);
  LblEmpresa = new TLabel(PnlMenu, "Empresa:");
  SetBounds(*LblEmpresa, 8, 38, 52, 13);
  LblEmpresa->SetCaption("Empresa:");
  cmbEmpresa = new QComboBox(PnlMenu);
  cmbEmpresa->setFont(SuiteFont());
  SetBounds(*cmbEmpresa, 64, 34, 385, 21);

  PnlVelora = Panel(this);
  SetBounds(*PnlVelora, 462, 0, 186, 63);
  ImgVelora = new TLabel(PnlVelora);
  SetBounds(*ImgVelora, 2, 3, 181, 57);
  ImgVelora->setPixmap(Logo(181, 57));

  PnlFrmPrncpal = Panel(this);
  SetBounds(*PnlFrmPrncpal, 0, 63, 648, 454);
  Panel2 = Panel(PnlFrmPrncpal, QFrame::Sunken);
  SetBounds(*Panel2, 1, 1, 646, 452);
  ScBFrm = new QScrollArea(Panel2);
  SetBounds(*ScBFrm, 6, 2, 634, 418);
  ScBFrm->setWidgetResizable(true);
  ScBFrmClient = new QWidget();
  // The button panel ends at 344 + 48 = 392, so with this minimum height a short window scrolls
  // instead of cutting the buttons off.
  ScBFrmClient->setMinimumSize(ScalePx(300), ScalePx(392));
  ScBFrm->setWidget(ScBFrmClient);

  PnlOkCancel = Panel(ScBFrmClient);
  SetBounds(*PnlOkCancel, 136, 344, 329, 48);
  BitBtnAcepta = new TBitBtn(PnlOkCancel, "&Aceptar");
  SetBounds(*BitBtnAcepta, 16, 8, 89, 33);
  BitBtnAcepta->SetGlyph(TwoStateGlyph(TGlyphKind::Accept), 2);
  VSDBQbe1Button = new TQbeButton(PnlOkCancel, VSDBQbe1);
  VSDBQbe1Button->setText(QStringLiteral("C&onsulta"));
  SetBounds(*VSDBQbe1Button, 120, 8, 89, 33);
  // Help and Cancel sit outside the panel's visible area: this form has no use for them.
  BitBtnAyuda = new TBitBtn(PnlOkCancel, "A&yuda");
  SetBounds(*BitBtnAyuda, 375, 41, 89, 33);
  BitBtnAyuda->SetGlyph(TwoStateGlyph(TGlyphKind::Help), 2);
  BitBtnCancela = new TBitBtn(PnlOkCancel, "&Cancelar");
  SetBounds(*BitBtnCancela, 354, 41, 89, 33);
  BitBtnCancela->SetGlyph(TwoStateGlyph(TGlyphKind::Cancel), 2);

  Panel3 = Panel(Panel2);
  SetBounds(*Panel3, 6, 399, 634, 25);
  ProgressBar1 = new QProgressBar(Panel3);
  SetBounds(*ProgressBar1, 1, 1, 632, 23);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setValue(0);
  PnlStatus = Panel(Panel2, QFrame::Sunken);
  SetBounds(*PnlStatus, 6, 424, 634, 24);

  // The lambda calls the virtual method at click time, so a derived form's override runs without
  // connecting the button again.
  BitBtnAcepta->SetOnClick([this] { RunHandler([this] { BitBtnAceptaClick(); }); });
  // Clearing and refilling the combo box also emits this signal; FBoFilling keeps those changes
  // from being taken for a choice of company.
  connect(cmbEmpresa, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!FBoFilling) RunHandler([this] { cmbEmpresaChange(); });
  });
  DtsFrm.SetDataSet(nullptr);
}

// Members go first, so the Qt hooks are withdrawn before the TComponent base and, last, the
// QWidget base with its child widgets.
TFrmFormaProcesos::~TFrmFormaProcesos() = default;

// SetCaption refits the label to its text, so of the bounds given in the constructor the title
// keeps only its position.
void TFrmFormaProcesos::SetTituloForma(std::string pStTitulo) {
  FStTituloForma = std::move(pStTitulo);
  NotasVelora->SetCaption(FStTituloForma);
}

void TFrmFormaProcesos::FormCreate() {
  const TSession& session = Session();
  // The connection reaches the server of the session's protocol, as the run's thread does.
  if (session.gStProtocolo == "DCOM") {
    DCOMCnction.SetComputerName(session.gStParSrv);
    if (!session.gStServerGUID.empty()) DCOMCnction.WriteServerGUID(session.gStServerGUID);
    if (!session.gStServerName.empty()) DCOMCnction.WriteServerName(session.gStServerName);
    DCOMCnction.SetServerGUID("");
    DCOMCnction.SetServerName("");
    DCOMCnction.SetPublicKeyToken("");
  } else {
    DCOMCnction.SetComputerName("");
    DCOMCnction.WriteServerGUID(session.gStServerGUIDNet);
    DCOMCnction.WriteServerName(session.gStServerNameNet);
    DCOMCnction.SetServerGUID(session.gStServerGUIDNet);
    DCOMCnction.SetServerName(session.gStServerNameNet);
    DCOMCnction.SetPublicKeyToken(session.gStPublicKeyToken);
  }
  // The dataset needs its server, provider and statement in place before CargarEmpresas opens it.
  CdsEmpresa.SetRemoteServer(&DCOMCnction);
  CdsEmpresa.SetProviderName("DtsPTemporal");
  CdsEmpresa.SetCommandText(kCompanyStatement);
  CargarEmpresas();
  // The company the form starts with is chosen as a user's choice would be.
  RunHandler([this] { cmbEmpresaChange(); });
}

void TFrmFormaProcesos::CargarEmpresas() {
  FBoFilling = true;
  cmbEmpresa->clear();
  try {
    CdsEmpresa.Close();
    CdsEmpresa.Open();
    for (CdsEmpresa.First(); !CdsEmpresa.Eof(); CdsEmpresa.Next()) {
      const int code = CdsEmpresa.FieldByName("COD_EMPR").AsInteger();
      // Company 7 named Norte is listed as "7 - Norte" and carries the number 7 as item data,
      // which is what the searches and cmbEmpresaChange read.
      cmbEmpresa->addItem(
          ToQString(std::to_string(code) + " - " + CdsEmpresa.FieldByName("NOM_EMPR").AsString()),
          code);
    }
  } catch (const std::exception&) {
    // Without the list (no server yet, or one that does not give it) the session's company is
    // the only choice; the first handler that needs the server reports why it is missing.
    cmbEmpresa->clear();
  }
  // After a failed load the list is empty, and a loaded list may lack this company; in both cases
  // findData gives -1 and the bare number is added, so there is an item to select.
  const int current = CurrentCompany();
  int index = cmbEmpresa->findData(current);
  if (index < 0) {
    cmbEmpresa->addItem(ToQString(std::to_string(current)), current);
    index = cmbEmpresa->count() - 1;
  }
  // FBoFilling is still set here, so the selection does not run cmbEmpresaChange; the caller has
  // to run it, as FormCreate does.
  cmbEmpresa->setCurrentIndex(index);
  FBoFilling = false;
}

// The answer tells whether the selector holds the company, not whether the handler succeeded: a
// failure there is shown by RunHandler and true is still returned.
bool TFrmFormaProcesos::SeleccionarEmpresa(int16_t pSmCodEmpr) {
  const int index = cmbEmpresa->findData(static_cast<int>(pSmCodEmpr));
  if (index < 0) return false;
  // Qt emits currentIndexChanged only when the index really changes, so choosing the company
  // already selected has to run the handler directly.
  if (index == cmbEmpresa->currentIndex()) {
    RunHandler([this] { cmbEmpresaChange(); });
  } else {
    cmbEmpresa->setCurrentIndex(index);
  }
  return true;
}

void TFrmFormaProcesos::FormResize() {
  // The layout is worked out in 96 dpi units, so the real size is converted back before the
  // constructor's figures are applied to it.
  const int width = UnscalePx(this->width());
  const int height = UnscalePx(this->height());
  // The main panel takes what the menu leaves; the scroll box, progress and status panels keep
  // their distances to its edges.
  SetBounds(*PnlFrmPrncpal, 0, 63, width, std::max(height - 63, 0));
  const int inner = std::max(width - 2, 0);
  // The menu takes 63 and the main panel's frame one pixel above and one below: a form 517 high
  // leaves 452, the height the constructor gives Panel2.
  const int innerHeight = std::max(height - 65, 0);
  SetBounds(*Panel2, 1, 1, inner, innerHeight);
  SetBounds(*ScBFrm, 6, 2, std::max(inner - 12, 0), std::max(innerHeight - 34, 0));
  SetBounds(*Panel3, 6, innerHeight - 53, std::max(inner - 12, 0), 25);
  SetBounds(*ProgressBar1, 1, 1, std::max(inner - 14, 0), 23);
  SetBounds(*PnlStatus, 6, innerHeight - 28, std::max(inner - 12, 0), 24);
  // The logo follows the right edge but never covers the menu panel, which ends at 461: a width of
  // 800 puts it at 614, a width of 600 leaves it at 462.
  SetBounds(*PnlVelora, std::max(width - 186, 462), 0, 186, 63);
  // At the initial size the scroll box reaches down to 420 while the progress panel starts at 399,
  // so the lower panels must be raised to stay visible over it.
  Panel3->raise();
  PnlStatus->raise();
}

void TFrmFormaProcesos::cmbEmpresaChange() {
  const int code = cmbEmpresa->currentData().toInt();
  // The number is kept in two forms, as the application's integer Tag and as text in the session;
  // both must change together.
  Application().SetTag(code);
  Session().gStCodiEmpr = std::to_string(code);
}

void TFrmFormaProcesos::BitBtnAceptaClick() {}

void TFrmFormaProcesos::CambiarTamano(int pInWidth, int pInHeight) {
  // These sizes are already real pixels, so they are not scaled; a negative one counts as zero.
  resize(std::max(pInWidth, 0), std::max(pInHeight, 0));
}

void TFrmFormaProcesos::CambiarAltura(int pInHeight) { resize(width(), std::max(pInHeight, 0)); }

uint32_t TFrmFormaProcesos::Handle() {
  const WId id = winId();
  // A truncated id could name some other window, so one that is too wide is given as 0 instead.
  return id <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(id) : 0;
}

bool TFrmFormaProcesos::RunHandler(const std::function<void()>& pHandler) noexcept {
  std::string failure;
  try {
    pHandler();
    return true;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "Error desconocido";
  }
  // The method is noexcept, so an exception leaving the message box would end the program; it is
  // swallowed and the caller still gets false.
  try {
    MessageBoxes().Show(failure, FStTituloForma, kMbOk, kMbIconError);
  } catch (...) {
    // Nothing sound is left to tell the user with.
  }
  return false;
}

void TFrmFormaProcesos::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  // FormResize can be overridden; RunHandler keeps what it throws from passing through Qt's event
  // delivery.
  RunHandler([this] { FormResize(); });
}

}  // namespace velora
