#include <velora/framework/application.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/monitor/est_timer.h>
#include <velora/platform/component.h>
#include <velora/platform/exceptions.h>
#include <velora/plugin/plugin_module.h>
#include <velora/run/frm_nmpidun.h>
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
    auto& library = Application().CreateComponent<TDtmGnLibreComponent>("DtmGnLibre");
    FDtmGnLibre = &library;
    FFrmNmPidun =
        &Application().CreateComponent<TFrmNmPidun>("FrmNmPidun", *FDtmNmPidun, library.Module);
    // The form signs in while it fills its company list and falls back to the session's company
    // when it cannot; a load is refused instead, with the server's reason (a wrong password, no
    // server), so the host can ask again.
    if (!FFrmNmPidun->DCOMCnction.Connected()) {
      try {
        FFrmNmPidun->DCOMCnction.Open();
      } catch (Exception& e) {
        e.AddPrefix("Error VelLoadDll: no se pudo iniciar sesión en el servidor de aplicaciones: ");
        throw;
      }
    }
    const uint32_t handle = FFrmNmPidun->Handle();
    if (handle == 0)
      throw Exception(
          "Error VelLoadDll: la ventana del formulario no tiene un identificador de 32 "
          "bits");
    return handle;
  } catch (...) {
    Liberar();
    throw;
  }
}

void TPluginModule::Unload() {
  if (!Loaded()) return;
  // A run waits for its worker, and a dialog for its answer, in a message loop of their own,
  // with the form's code on the stack below: freeing the form would pull it from under them.
  // They are asked to end (closing the form during a run asks the server to cancel it, and the
  // form closes its window when the run is over); the host unloads once they have.
  if (FFrmNmPidun != nullptr && FFrmNmPidun->EnEjecucion()) {
    FFrmNmPidun->close();
    throw Exception(
        "Error VelUnLoadDll: hay un proceso en curso; se pidió cancelarlo, llame de nuevo a "
        "VelUnLoadDll cuando termine");
  }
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
  if (FFrmNmPidun != nullptr) {
    FFrmNmPidun->close();
    Application().FreeComponent(*FFrmNmPidun);
  }
  FFrmNmPidun = nullptr;
  if (FDtmNmPidun != nullptr) Application().FreeComponent(*FDtmNmPidun);
  FDtmNmPidun = nullptr;
  if (FDtmGnLibre != nullptr) Application().FreeComponent(*FDtmGnLibre);
  FDtmGnLibre = nullptr;
}

void TPluginModule::CambiarAltura(int32_t pInAltura) {
  if (FFrmNmPidun == nullptr) throw Exception("Error CambiarAltura: no hay un formulario cargado");
  FFrmNmPidun->CambiarAltura(pInAltura);
}

void TPluginModule::CambiarTamano(int32_t pInAncho, int32_t pInAlto) {
  if (FFrmNmPidun == nullptr) throw Exception("Error CambiarTamano: no hay un formulario cargado");
  FFrmNmPidun->CambiarTamano(pInAncho, pInAlto);
}

TPluginModule& PluginModule() noexcept {
  static TPluginModule module;
  return module;
}

}  // namespace velora
