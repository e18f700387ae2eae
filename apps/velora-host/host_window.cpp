#include "host_window.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <stdexcept>

namespace velora {

THostWindow::THostWindow(TPluginLibrary& pPlugin, uint32_t pHandle) : FPlugin(pPlugin) {
  FForm = QWidget::find(static_cast<WId>(pHandle));
  if (FForm == nullptr)
    throw std::runtime_error("el módulo devolvió una ventana que no existe (" +
                             std::to_string(pHandle) + ")");
  setWindowTitle(FForm->windowTitle());
  FForm->setParent(this);
  FForm->move(0, 0);
  FForm->show();
  resize(FForm->size());
  FRetryClose.setInterval(200);
  QObject::connect(&FRetryClose, &QTimer::timeout, this, [this] { close(); });
}

void THostWindow::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  if (FPlugin.Loaded()) FPlugin.CambiarTamano(pEvent->size().width(), pEvent->size().height());
}

THostWindow::~THostWindow() {
  // Before QWidget's destructor frees the children: the form is the plug-in's to free.
  FPlugin.Unload();
}

bool THostWindow::TryUnload() {
  FPlugin.Unload();
  if (FPlugin.Loaded()) return false;
  FForm = nullptr;
  return true;
}

void THostWindow::closeEvent(QCloseEvent* pEvent) {
  if (!FPlugin.Loaded() || TryUnload()) {
    FRetryClose.stop();
    pEvent->accept();
    return;
  }
  // Tried again until the plug-in's loop has ended: a few checks a second while a close waits.
  pEvent->ignore();
  FRetryClose.start();
}

}  // namespace velora
