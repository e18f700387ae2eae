/* The entry points of the process plug-in libCNmPidun.so, as a host loads them with dlopen and
 * dlsym. Plain C types only; no C++ exception leaves an entry point: a failure is reported
 * through VelLastError, and the entry point returns 0 (or, without a result, does nothing).
 *   void* lib = dlopen("libCNmPidun.so", RTLD_NOW | RTLD_LOCAL);
 *   TVelLoadDll load = (TVelLoadDll)dlsym(lib, "VelLoadDll");
 *   uint32_t handle = load(0, "NET", "VELORA", "", "ADMIN", pass, "1", "", "1.0;2026-12-28");
 *   if (handle == 0) puts(((TVelLastError)dlsym(lib, "VelLastError"))());
 *   ... QWidget::find(handle) is the form's window ...
 *   ((TVelUnLoadDll)dlsym(lib, "VelUnLoadDll"))(); dlclose(lib);
 * Every entry point runs on the thread of the host's QApplication. Texts are UTF-8 (VelLoadDll)
 * or UTF-16 (the W forms), zero-terminated; a null text is the empty text. */
#ifndef VELORA_PLUGIN_CNMPIDUN_H
#define VELORA_PLUGIN_CNMPIDUN_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Stores the session, creates the module's data modules and its process form and returns the
 * form's window handle; 0 when it failed (VelLastError says why): no QApplication on this
 * thread, a parameter string longer than 32,767 characters, a company that is no 16-bit
 * number, the module already loaded (call VelUnLoadDll first), a session the application
 * server does not sign in, or the form could not be created (nothing is left created then). */
typedef uint32_t (*TVelLoadDll)(int32_t pReservado, const char* pStProtocolo,
                                const char* pStAliasCnx, const char* pStParSrv,
                                const char* pStParUsu, const char* pStParPas, const char* pStParEmp,
                                const char* pStParHpv, const char* pStVersionFecha);
typedef uint32_t (*TVelLoadDllW)(int32_t pReservado, const char16_t* pStProtocolo,
                                 const char16_t* pStAliasCnx, const char16_t* pStParSrv,
                                 const char16_t* pStParUsu, const char16_t* pStParPas,
                                 const char16_t* pStParEmp, const char16_t* pStParHpv,
                                 const char16_t* pStVersionFecha);
/* Stops the statistics monitor, then closes and frees the form and both data modules. Without
 * a loaded module it does nothing. While a run or a dialog of the form waits in its own message
 * loop it frees nothing: it asks the run to cancel (or the dialog to close), says so in
 * VelLastError, and the host calls it again once that has ended. */
typedef void (*TVelUnLoadDll)(void);
/* The last failure of an entry point, in UTF-8; empty after a call that worked.
 * Valid until the next entry point call. */
typedef const char* (*TVelLastError)(void);
/* The .NET server's identities (getServerGuidNet, getServerNameNet, getServerPublicT): stable
 * UTF-8 texts. The W forms store the same UTF-16 pointer in *pValue (when not null) and return
 * it; it stays valid while the library is loaded. Neither needs VelLoadDll. */
typedef const char* (*TVelServerText)(void);
typedef const char16_t* (*TVelServerTextW)(const char16_t** pValue);
/* Resize requests for the loaded form (CambiarAltura, CambiarTamano; CambiarTamanoW with
 * decimal integer texts). Without a form, or with a text that is no integer, nothing changes
 * and VelLastError says why. */
typedef void (*TCambiarAltura)(int32_t pInAltura);
typedef void (*TCambiarTamano)(int32_t pInAncho, int32_t pInAlto);
typedef void (*TCambiarTamanoW)(const char16_t* pStAncho, const char16_t* pStAlto);

/* The exported functions, typed as above. */
#define VELORA_PLUGIN_ENTRY __attribute__((visibility("default")))
VELORA_PLUGIN_ENTRY uint32_t VelLoadDll(int32_t pReservado, const char* pStProtocolo,
                                        const char* pStAliasCnx, const char* pStParSrv,
                                        const char* pStParUsu, const char* pStParPas,
                                        const char* pStParEmp, const char* pStParHpv,
                                        const char* pStVersionFecha);
VELORA_PLUGIN_ENTRY uint32_t VelLoadDllW(int32_t pReservado, const char16_t* pStProtocolo,
                                         const char16_t* pStAliasCnx, const char16_t* pStParSrv,
                                         const char16_t* pStParUsu, const char16_t* pStParPas,
                                         const char16_t* pStParEmp, const char16_t* pStParHpv,
                                         const char16_t* pStVersionFecha);
VELORA_PLUGIN_ENTRY void VelUnLoadDll(void);
VELORA_PLUGIN_ENTRY const char* VelLastError(void);
VELORA_PLUGIN_ENTRY const char* getServerGuidNet(void);
VELORA_PLUGIN_ENTRY const char* getServerNameNet(void);
VELORA_PLUGIN_ENTRY const char* getServerPublicT(void);
VELORA_PLUGIN_ENTRY const char16_t* getServerGuidNetW(const char16_t** pValue);
VELORA_PLUGIN_ENTRY const char16_t* getServerNameNetW(const char16_t** pValue);
VELORA_PLUGIN_ENTRY const char16_t* getServerPublicTW(const char16_t** pValue);
VELORA_PLUGIN_ENTRY void CambiarAltura(int32_t pInAltura);
VELORA_PLUGIN_ENTRY void CambiarTamano(int32_t pInAncho, int32_t pInAlto);
VELORA_PLUGIN_ENTRY void CambiarTamanoW(const char16_t* pStAncho, const char16_t* pStAlto);

#ifdef __cplusplus
}
#endif

#endif
