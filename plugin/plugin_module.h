#pragma once
// The lifetime of the module's top-level objects between VelLoadDll and VelUnLoadDll: the
// employee data module DtmNmPidun, the library data module DtmGnLibre and the process form
// FrmNmPidun, created in that order through the application object, which owns them. One
// module per loaded library, reached through PluginModule().
//   uint32_t handle = PluginModule().Load(params);   // the form's window handle
//   PluginModule().CambiarTamano(800, 600);
//   PluginModule().Unload();

#include <velora/plugin/host_session.h>

#include <cstdint>

namespace velora {

class TComponent;
class TDtmGnLibre;
class TDtmNmPidun;
class TFrmNmPidun;

class TPluginModule {
 public:
  TPluginModule() = default;
  TPluginModule(const TPluginModule&) = delete;
  TPluginModule& operator=(const TPluginModule&) = delete;

  // VelLoadDll's steps; the form's window handle. Raises (nothing created, the session
  // untouched) without a QApplication on the calling thread, when the module is loaded
  // already, or for a parameter string or company that ComprobarSesion refuses; a failure
  // while creating the objects, or a session the server does not sign in, frees those created
  // before it raises.
  uint32_t Load(const TLoadParams& pParams);
  // Stops the statistics monitor, then frees the form, DtmNmPidun and DtmGnLibre. Does nothing
  // when nothing is loaded. While a run or a dialog of the form waits in its own message loop
  // it frees nothing: it asks the run to cancel (or the dialog to close) and raises, and the
  // host calls again once that loop has ended.
  void Unload();
  bool Loaded() const noexcept { return FDtmNmPidun != nullptr; }

  // The form's resize requests; raise when no form is loaded.
  void CambiarAltura(int32_t pInAltura);
  void CambiarTamano(int32_t pInAncho, int32_t pInAlto);

 private:
  // Frees what is loaded, in the unload's order.
  void Liberar() noexcept;

  TDtmNmPidun* FDtmNmPidun = nullptr;
  TComponent* FDtmGnLibre = nullptr;  // holds the TDtmGnLibre
  TFrmNmPidun* FFrmNmPidun = nullptr;
};

TPluginModule& PluginModule() noexcept;

}  // namespace velora
