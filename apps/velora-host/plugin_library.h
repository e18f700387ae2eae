#pragma once
// The process plug-in opened with dlopen, as the suite's host opens it: its entry points
// resolved by name, the form loaded with the user's session and unloaded again before the
// library is closed.
//   TPluginLibrary plugin("libCNmPidun.so");
//   uint32_t handle = plugin.Load(session);    // throws with VelLastError's text
//   QWidget* form = QWidget::find(handle);
//   plugin.CambiarTamano(800, 600);
//   plugin.Unload();                           // the destructor does it too, then dlclose

#include <velora/plugin/cnmpidun.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace velora {

// What the host hands to VelLoadDll.
struct THostSession {
  std::string Protocolo = "NET";  // the in-process server; "DCOM" for a remote one
  std::string AliasCnx = "VELORA";
  std::string Servidor;  // the application server's address ("" for the local one)
  std::string Usuario;
  std::string Clave;
  std::string Empresa = "1";
  std::string Parametros;
  std::string VersionFecha;
};

class TPluginLibrary {
 public:
  // Opens the library and resolves every entry point; std::runtime_error with dlerror's text
  // when it cannot.
  explicit TPluginLibrary(const std::filesystem::path& pPath);
  // Unloads the form if it is loaded, then closes the library.
  ~TPluginLibrary();
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  // VelLoadDll; the form's window handle. std::runtime_error with VelLastError's text when the
  // plug-in refuses.
  uint32_t Load(const THostSession& pSession);
  // VelUnLoadDll. While a run or a dialog of the form waits, the plug-in asks it to end and
  // stays loaded (Loaded() stays true); call again once it has.
  void Unload() noexcept;
  bool Loaded() const noexcept { return FLoaded; }
  void CambiarTamano(int32_t pInAncho, int32_t pInAlto);
  void CambiarAltura(int32_t pInAltura);
  // Any entry point by name (nullptr when missing), for callers beyond the host's own.
  void* Symbol(const char* pStName) const noexcept;
  // VelLastError's text after the last call.
  std::string LastError() const;

 private:
  void* Resolve(const char* pStName) const;

  void* FHandle = nullptr;
  bool FLoaded = false;
  TVelLoadDll FVelLoadDll = nullptr;
  TVelUnLoadDll FVelUnLoadDll = nullptr;
  TVelLastError FVelLastError = nullptr;
  TCambiarTamano FCambiarTamano = nullptr;
  TCambiarAltura FCambiarAltura = nullptr;
};

}  // namespace velora
