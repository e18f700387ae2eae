#pragma once
// TFrmFormaProcesos: the base form of the suite's processes. It holds the connection to the
// application server (DCOMCnction, set up from the session by FormCreate), the grid's data
// source (DtsFrm), the query-by-example core and its button (VSDBQbe1), the company dataset and
// its selector, and the panels and buttons every process form shares: Accept, query, Help and
// Cancel. While a form lives, the application object's message processing is a turn of Qt's
// event loop and message boxes are Qt's.
//
// A process form derives from it, places its own controls on ScBFrmClient (the scroll box's
// area) and overrides the handlers, running the inherited step where its algorithm says so:
//   class TFrmEjemplo : public TFrmFormaProcesos {
//     void FormCreate() override { ...; TFrmFormaProcesos::FormCreate(); ... }
//   };
// The derived constructor runs FormCreate once everything is built. Handlers that raise have
// their message shown in an error box with the form's title (the framework shows failures).
//
// Geometry is in pixels at 96 dpi (ui_geometry.h). Components (connection, data source, query
// core, company dataset) are owned by the form as a TComponent and found by name among its
// components; widgets are owned by the form as a QWidget.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <velora/framework/client_statement.h>
#include <velora/framework/sclient_dataset.h>
#include <velora/framework/sdata_source.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/framework/tvsdbqbe.h>
#include <velora/framework/ui/bit_btn.h>
#include <velora/framework/ui/label.h>
#include <velora/framework/ui/message_box_presenter.h>
#include <velora/framework/ui/qbe_dialog.h>
#include <velora/platform/api.h>
#include <velora/platform/component.h>

class QComboBox;
class QFrame;
class QProgressBar;
class QScrollArea;

namespace velora {

class VELORA_API TFrmFormaProcesos : public QWidget, public TComponent {
 public:
  // The statement of the company dataset (provider "DtsPTemporal").
  static constexpr const char* kCompanyStatement = velora::kCompanyStatement;

  explicit TFrmFormaProcesos(QWidget* pParent = nullptr);
  ~TFrmFormaProcesos() override;

  // Components.
  SDCOMConnection& DCOMCnction;
  SDataSource& DtsFrm;
  TVSDBQbe& VSDBQbe1;
  SClientDataSet& CdsEmpresa;

  // Controls, built by the constructor.
  QFrame* PnlMenu;
  TLabel* NotasVelora;  // the title (TituloForma)
  TLabel* LblEmpresa;
  QComboBox* cmbEmpresa;
  QFrame* PnlVelora;
  TLabel* ImgVelora;
  QFrame* PnlFrmPrncpal;
  QFrame* Panel2;
  QScrollArea* ScBFrm;
  QWidget* ScBFrmClient;  // where a process form puts its controls
  QFrame* PnlOkCancel;
  TBitBtn* BitBtnAcepta;
  TQbeButton* VSDBQbe1Button;
  TBitBtn* BitBtnAyuda;
  TBitBtn* BitBtnCancela;
  QFrame* Panel3;
  QProgressBar* ProgressBar1;
  QFrame* PnlStatus;

  // The framework's title of the form and of its message boxes.
  const std::string& TituloForma() const noexcept { return FStTituloForma; }
  void SetTituloForma(std::string pStTitulo);

  // The framework's steps. FormCreate sets the connection up from the session (the server
  // identity of its protocol), fills the company selector and runs cmbEmpresaChange for the
  // company it starts with; FormResize lays the panels out
  // for the form's size; cmbEmpresaChange makes the chosen company current (the application's
  // Tag and gStCodiEmpr).
  virtual void FormCreate();
  virtual void FormResize();
  virtual void cmbEmpresaChange();
  // Accept's click; the base form does nothing.
  virtual void BitBtnAceptaClick();

  // Resize requests of the host: the form's client area in pixels.
  void CambiarTamano(int pInWidth, int pInHeight);
  void CambiarAltura(int pInHeight);

  // The window's handle for the host: the form's native window id narrowed to 32 bits (0 when
  // it does not fit). The host, in the same process, finds the widget with
  // QWidget::find(handle) and embeds it. Asking for it makes the form a native window.
  uint32_t Handle();

  // Chooses the company in the selector as a user would (runs cmbEmpresaChange); false when
  // the selector does not hold it.
  bool SeleccionarEmpresa(int16_t pSmCodEmpr);

  // Runs a handler; a failure is shown as an error box titled TituloForma and does not leave
  // the handler (the framework shows failures). Answers whether it ended without one.
  bool RunHandler(const std::function<void()>& pHandler) noexcept;

 protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  // Fills the selector from the company dataset, or with the session's company alone when the
  // server does not give the list; selects the current company without running the handler.
  void CargarEmpresas();

 private:
  TQtFrameworkHooks FHooks;
  std::string FStTituloForma;
  bool FBoFilling = false;
};

}  // namespace velora
