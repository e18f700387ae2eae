#pragma once
// The host's main window: it embeds the plug-in's form, found by the window handle that
// VelLoadDll returned, passes every resize on through CambiarTamano, and unloads the form before
// it closes. A close asked for while a run or a dialog of the plug-in waits (VelUnLoadDll refuses
// then, and asks it to end) is tried again a few times a second until the unload is done.

#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "plugin_library.h"

namespace velora {

class THostWindow : public QWidget {
 public:
  // pHandle is VelLoadDll's; the form becomes this window's child.
  THostWindow(TPluginLibrary& pPlugin, uint32_t pHandle);
  // Unloads the form first (the plug-in frees it).
  ~THostWindow() override;

  QWidget* Form() const noexcept { return FForm; }

 protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  void closeEvent(QCloseEvent* pEvent) override;

 private:
  // VelUnLoadDll; true when the module is unloaded (false: a run or dialog of the plug-in is
  // under way and was asked to end).
  bool TryUnload();

  TPluginLibrary& FPlugin;
  QWidget* FForm = nullptr;
  QTimer FRetryClose;
};

}  // namespace velora
