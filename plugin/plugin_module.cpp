#include <velora/framework/application.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/monitor/est_timer.h>
#include <velora/platform/component.h>
#include <velora/platform/exceptions.h>
#include <velora/plugin/plugin_module.h>
#include <velora/run/tdtm_nmpidun.h>

#include <QApplication>
#include <QThread>
#include <QWidget>

namespace velora {

namespace {

// The library data module is no component of its own; the application owns it through this.
class TDtmGnLibreComponent : public TComponent {
 public:
  TDtmGnLibre Module;
};

// The form's widgets need the host's QApplication, and its thread: the module never makes one
// of its own, which would take the event loop and the process's settings from the host.
void ComprobarAplicacion() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    throw Exception(
        "Error VelLoadDll: el anfitrión no ha creado la aplicación (QApplication) antes de cargar "
        "el módulo");
  if (QThread::currentThread() != QCoreApplication::instance()->thread())
    throw Exception("Error VelLoadDll: llamada fuera del hilo de la aplicación");
}

}  // namespace

uint32_t TPluginModule::Load(const TLoadParams& pParams) {
  ComprobarAplicacion();
  if (Loaded())
    throw Exception("Error VelLoadDll: el módulo ya está cargado; llame antes a VelUnLoadDll");
  ComprobarSesion(pParams);
  EscribirSesion(pParams, Session());
  try {
    FDtmNmPidun = &Application().CreateComponent<TDtmNmPidun>("DtmNmPidun");
    FDtmGnLibre = &Application().CreateComponent<TDtmGnLibreComponent>("DtmGnLibre");
  } catch (...) {
    Liberar();
    throw;
  }
  return 0;
}

void TPluginModule::Unload() {
  if (!Loaded()) return;
  // A dialog of the form runs its own message loop: freeing the form under it would pull the
  // code out from under that loop. It is asked to end; the host unloads once it has.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->close();
    throw Exception(
        "Error VelUnLoadDll: el formulario tiene un diálogo abierto; se pidió cerrarlo, llame de "
        "nuevo a VelUnLoadDll cuando termine");
  }
  Liberar();
}

void TPluginModule::Liberar() noexcept {
  // The monitor's timers write into the form's controls: they stop first.
  LiberarEstado();
  if (FDtmNmPidun != nullptr) Application().FreeComponent(*FDtmNmPidun);
  FDtmNmPidun = nullptr;
  if (FDtmGnLibre != nullptr) Application().FreeComponent(*FDtmGnLibre);
  FDtmGnLibre = nullptr;
}

void TPluginModule::CambiarAltura(int32_t) {
  throw Exception("Error CambiarAltura: no hay un formulario cargado");
}

void TPluginModule::CambiarTamano(int32_t, int32_t) {
  throw Exception("Error CambiarTamano: no hay un formulario cargado");
}

TPluginModule& PluginModule() noexcept {
  static TPluginModule module;
  return module;
}

}  // namespace velora
