// The exported entry points: each one is a barrier that no C++ exception crosses. A failure
// becomes the text of VelLastError and the entry point's neutral result (0, or nothing done).

#include <velora/framework/server_identities.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/parse.h>
#include <velora/plugin/cnmpidun.h>
#include <velora/plugin/plugin_module.h>
#include <velora/plugin/utf16_text.h>

#include <exception>
#include <string>

namespace velora {
namespace {

// Every entry point runs on the host's user-interface thread.
std::string gStLastError;

// Runs pBody; an exception becomes the last error and pFailed is returned.
template <class TResult, class TBody>
TResult Barrera(TResult pFailed, TBody&& pBody) noexcept {
  try {
    // A pointer the host still holds from VelLastError loses its text here, even when the body
    // then succeeds.
    gStLastError.clear();
    return pBody();
  } catch (const std::exception& e) {
    // Copying the text may throw again, and an exception leaving this noexcept function would end
    // the host process through std::terminate.
    try {
      gStLastError = e.what();
    } catch (...) {  // out of memory for the text itself: the failure still shows as one
    }
  } catch (...) {
    try {
      gStLastError = "Error: excepción desconocida";
    } catch (...) {
    }
  }
  return pFailed;
}

// For entry points without a result. The inner call has two arguments, so it picks the overload
// above instead of recursing, and the 0 is a dummy result that gets dropped.
template <class TBody>
void Barrera(TBody&& pBody) noexcept {
  Barrera(0, [&] {
    pBody();
    return 0;
  });
}

// Building a std::string from a null pointer is undefined, so null is caught first. Callers run
// this inside Barrera's body, because the copy can throw.
std::string Texto(const char* pStText) { return pStText == nullptr ? std::string() : pStText; }

constexpr auto kServerGUIDNetW = WidenAscii(kServerGUIDNet);
constexpr auto kServerNameNetW = WidenAscii(kServerNameNet);
constexpr auto kPublicKeyTokenW = WidenAscii(kPublicKeyToken);

const char16_t* Entregar(const char16_t* pStValue, const char16_t** pValue) noexcept {
  if (pValue != nullptr) *pValue = pStValue;
  return pStValue;
}

}  // namespace
}  // namespace velora

using velora::Barrera;

extern "C" {

uint32_t VelLoadDll(int32_t pReservado, const char* pStProtocolo, const char* pStAliasCnx,
                    const char* pStParSrv, const char* pStParUsu, const char* pStParPas,
                    const char* pStParEmp, const char* pStParHpv, const char* pStVersionFecha) {
  using velora::Texto;
  // TResult is deduced from this argument, so the typed zero keeps the window handle unsigned; a
  // plain 0 would pass it through int.
  return Barrera(uint32_t{0}, [&] {
    // The braces fill TLoadParams by position. Its texts share one type, so swapping two of them,
    // such as user and password, would still compile.
    return velora::PluginModule().Load(
        {pReservado, Texto(pStProtocolo), Texto(pStAliasCnx), Texto(pStParSrv), Texto(pStParUsu),
         Texto(pStParPas), Texto(pStParEmp), Texto(pStParHpv), Texto(pStVersionFecha)});
  });
}

uint32_t VelLoadDllW(int32_t pReservado, const char16_t* pStProtocolo, const char16_t* pStAliasCnx,
                     const char16_t* pStParSrv, const char16_t* pStParUsu,
                     const char16_t* pStParPas, const char16_t* pStParEmp,
                     const char16_t* pStParHpv, const char16_t* pStVersionFecha) {
  using velora::Utf16ToUtf8;
  return Barrera(uint32_t{0}, [&] {
    // All texts are converted before Load is entered, so a lone surrogate in any of them leaves
    // module and session untouched. The second argument only names the text in that error.
    return velora::PluginModule().Load(
        {pReservado, Utf16ToUtf8(pStProtocolo, "pStProtocolo"),
         Utf16ToUtf8(pStAliasCnx, "pStAliasCnx"), Utf16ToUtf8(pStParSrv, "pStParSrv"),
         Utf16ToUtf8(pStParUsu, "pStParUsu"), Utf16ToUtf8(pStParPas, "pStParPas"),
         Utf16ToUtf8(pStParEmp, "pStParEmp"), Utf16ToUtf8(pStParHpv, "pStParHpv"),
         Utf16ToUtf8(pStVersionFecha, "pStVersionFecha")});
  });
}

void VelUnLoadDll(void) {
  // Unload raises while a run or dialog is open; with no result to return, VelLastError is where
  // the host learns that nothing was freed.
  Barrera([] { velora::PluginModule().Unload(); });
}

// Stays outside Barrera, which would clear the very text being asked for.
const char* VelLastError(void) { return velora::gStLastError.c_str(); }

const char* getServerGuidNet(void) { return velora::kServerGUIDNet; }
const char* getServerNameNet(void) { return velora::kServerNameNet; }
const char* getServerPublicT(void) { return velora::kPublicKeyToken; }

const char16_t* getServerGuidNetW(const char16_t** pValue) {
  return velora::Entregar(velora::kServerGUIDNetW.data(), pValue);
}
const char16_t* getServerNameNetW(const char16_t** pValue) {
  return velora::Entregar(velora::kServerNameNetW.data(), pValue);
}
const char16_t* getServerPublicTW(const char16_t** pValue) {
  return velora::Entregar(velora::kPublicKeyTokenW.data(), pValue);
}

void CambiarAltura(int32_t pInAltura) {
  Barrera([&] { velora::PluginModule().CambiarAltura(pInAltura); });
}

void CambiarTamano(int32_t pInAncho, int32_t pInAlto) {
  Barrera([&] { velora::PluginModule().CambiarTamano(pInAncho, pInAlto); });
}

void CambiarTamanoW(const char16_t* pStAncho, const char16_t* pStAlto) {
  using velora::Utf16ToUtf8;
  Barrera([&] {
    // Both texts are converted before the form is touched, so a bad height does not leave a new
    // width behind.
    const int32_t ancho = velora::StrToInt(Utf16ToUtf8(pStAncho, "pStAncho"));
    const int32_t alto = velora::StrToInt(Utf16ToUtf8(pStAlto, "pStAlto"));
    velora::PluginModule().CambiarTamano(ancho, alto);
  });
}

}  // extern "C"
