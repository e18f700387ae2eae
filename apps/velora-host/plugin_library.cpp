#include "plugin_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace velora {

TPluginLibrary::TPluginLibrary(const std::filesystem::path& pPath) {
  // RTLD_LOCAL: the plug-in's symbols stay its own, as with every library the host loads.
  FHandle = ::dlopen(pPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (FHandle == nullptr) {
    const char* error = ::dlerror();
    throw std::runtime_error("no se pudo cargar " + pPath.string() + ": " +
                             (error != nullptr ? error : "error desconocido"));
  }
  try {
    FVelLoadDll = reinterpret_cast<TVelLoadDll>(Resolve("VelLoadDll"));
    FVelUnLoadDll = reinterpret_cast<TVelUnLoadDll>(Resolve("VelUnLoadDll"));
    FVelLastError = reinterpret_cast<TVelLastError>(Resolve("VelLastError"));
    FCambiarTamano = reinterpret_cast<TCambiarTamano>(Resolve("CambiarTamano"));
    FCambiarAltura = reinterpret_cast<TCambiarAltura>(Resolve("CambiarAltura"));
  } catch (...) {
    ::dlclose(FHandle);
    throw;
  }
}

TPluginLibrary::~TPluginLibrary() {
  Unload();
  // A module that could not unload keeps its code mapped: its objects still refer to it.
  if (!FLoaded) ::dlclose(FHandle);
}

void* TPluginLibrary::Symbol(const char* pStName) const noexcept {
  return ::dlsym(FHandle, pStName);
}

void* TPluginLibrary::Resolve(const char* pStName) const {
  void* symbol = Symbol(pStName);
  if (symbol == nullptr)
    throw std::runtime_error(std::string("el módulo no tiene la entrada ") + pStName);
  return symbol;
}

uint32_t TPluginLibrary::Load(const THostSession& pSession) {
  const uint32_t handle = FVelLoadDll(0, pSession.Protocolo.c_str(), pSession.AliasCnx.c_str(),
                                      pSession.Servidor.c_str(), pSession.Usuario.c_str(),
                                      pSession.Clave.c_str(), pSession.Empresa.c_str(),
                                      pSession.Parametros.c_str(), pSession.VersionFecha.c_str());
  if (handle == 0) throw std::runtime_error(LastError());
  FLoaded = true;
  return handle;
}

void TPluginLibrary::Unload() noexcept {
  if (!FLoaded) return;
  FVelUnLoadDll();
  // VelUnLoadDll refuses (and says why) only while a run or dialog of the form is under way.
  FLoaded = FVelLastError()[0] != '\0';
}

void TPluginLibrary::CambiarTamano(int32_t pInAncho, int32_t pInAlto) {
  FCambiarTamano(pInAncho, pInAlto);
}

void TPluginLibrary::CambiarAltura(int32_t pInAltura) { FCambiarAltura(pInAltura); }

std::string TPluginLibrary::LastError() const { return FVelLastError(); }

}  // namespace velora
