#pragma once
/* The plain C interface between a client and an in-process server library opened with dlopen:
 * an opaque handle, texts with lengths, error codes and error texts. No C++ object or exception
 * crosses it, so the library and its host need not share a compiler, a standard library or the
 * framework's build.
 *
 * The library exports VELORA_INPROC_ENTRY, a function answering its table of entry points.
 * Every entry point answers VELORA_INPROC_OK, VELORA_INPROC_UNREACHABLE (the server the call was
 * forwarded to gave no answer) or an application-server error code (TAppServerErrorCode of
 * app_server.h, negative); on an error the out text holds the message. Out texts are allocated
 * by the library and handed back to its FreeText. Texts in:
 *  - Create's settings: the program's settings sources (EncodeSettingsSources of
 *    platform/settings_layers.h), which the library reads with the same code;
 *  - Invoke's arguments: the JSON array of the arguments (ArgsToJson of protocol/json_rpc.h);
 *    its result the JSON object {"result": .., "args": [..]} (MethodResult); its length
 *    VELORA_INPROC_ORDINARY_CALL or VELORA_INPROC_LONG_CALL, the deadline a server that
 *    forwards the call gives it;
 *  - GetPacket's request: the JSON object of PacketParams (with the rows it asks for); its
 *    result the XML data packet. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VeloraInProcServer VeloraInProcServer;

typedef struct VeloraInProcText {
  char* Data; /* NUL-terminated as well, for messages */
  size_t Size;
} VeloraInProcText;

enum { VELORA_INPROC_OK = 0, VELORA_INPROC_UNREACHABLE = 1 };
enum { VELORA_INPROC_ORDINARY_CALL = 0, VELORA_INPROC_LONG_CALL = 1 };

#define VELORA_INPROC_API_VERSION 1

typedef struct VeloraInProcApi {
  int Version; /* VELORA_INPROC_API_VERSION */
  int (*Create)(const char* pStProgId, const char* pStSettings, size_t pInSettingsSize,
                VeloraInProcServer** pServer, VeloraInProcText* pError);
  void (*Destroy)(VeloraInProcServer* pServer);
  int (*SignIn)(VeloraInProcServer* pServer, const char* pStUser, const char* pStPassword,
                VeloraInProcText* pError);
  int (*Invoke)(VeloraInProcServer* pServer, const char* pStMethod, const char* pStArgs,
                size_t pInArgsSize, int pInLength, VeloraInProcText* pResult);
  int (*GetPacket)(VeloraInProcServer* pServer, const char* pStRequest, size_t pInRequestSize,
                   VeloraInProcText* pResult);
  void (*FreeText)(VeloraInProcText* pText);
} VeloraInProcApi;

typedef const VeloraInProcApi* (*VeloraInProcEntry)(void);
#define VELORA_INPROC_ENTRY "VeloraInProcessServerApi"

#ifdef __cplusplus
}
#endif
