/*
 * Fills the C function table for a server factory, so that a host can reach an IAppServer behind
 * an opaque handle. Create makes the handle that SignIn, Invoke and GetPacket work on, and Destroy
 * ends it. Invoke and GetPacket decode a JSON request, call the server and write its answer as an
 * out text, which the host gives back through FreeText. The entry points that answer a code run
 * their work inside Guarded.
 */
#pragma once
// The library side of the in-process interface (in_process_abi.h) over an IAppServer, for a
// library to export its server with:
//   std::unique_ptr<IAppServer> Create(std::string_view pStProgId, std::string_view pStSettings);
//   extern "C" VELORA_API const VeloraInProcApi* VeloraInProcessServerApi() {
//     return velora::InProcessApi<&Create>();
//   }
// Every exception stops at the boundary and turns into its code and message. Compiled into the
// library itself (header only), so each library has its own table.

#include <velora/protocol/app_server.h>
#include <velora/framework/in_process_abi.h>
#include <velora/protocol/json_rpc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// Owns the server for as long as the host holds the handle. It sits in the global namespace
// because the C header declares it there.
struct VeloraInProcServer {
  std::unique_ptr<velora::IAppServer> Server;
};

namespace velora::inproc_export {

// Copies the text into malloc memory, which FreeText releases with free. When the allocation fails
// the text is left null with size 0, so the host loses the message but still gets the code.
inline void SetText(VeloraInProcText* pText, std::string_view pStValue) noexcept {
  if (pText == nullptr) return;
  pText->Data = static_cast<char*>(std::malloc(pStValue.size() + 1));
  pText->Size = pText->Data != nullptr ? pStValue.size() : 0;
  if (pText->Data != nullptr) {
    std::memcpy(pText->Data, pStValue.data(), pStValue.size());
    pText->Data[pStValue.size()] = '\0';
  }
}

// Runs pCall; answers its code, with the message of a failure in pText.
template <typename TCall>
int Guarded(VeloraInProcText* pText, TCall&& pCall) noexcept {
  try {
    pCall();
    return VELORA_INPROC_OK;
  } catch (const EAppServerError& e) {
    SetText(pText, e.what());
    // Codes 0 and 1 have meanings of their own in the interface, so an error carrying one of them
    // is answered as kErrServer. Otherwise code 0 would reach the host as a success.
    return e.Code() == VELORA_INPROC_OK || e.Code() == VELORA_INPROC_UNREACHABLE ? kErrServer
                                                                                : e.Code();
  } catch (const EAppServerUnreachable& e) {
    SetText(pText, e.what());
    return VELORA_INPROC_UNREACHABLE;
  } catch (const std::exception& e) {
    SetText(pText, e.what());
  } catch (...) {
    SetText(pText, "Servidor en proceso: error desconocido");
  }
  return kErrServer;
}

}  // namespace velora::inproc_export

namespace velora {

using TInProcessFactory = std::unique_ptr<IAppServer> (*)(std::string_view pStProgId,
                                                          std::string_view pStSettings);

template <TInProcessFactory Factory>
const VeloraInProcApi* InProcessApi() noexcept {
  using inproc_export::Guarded;
  using inproc_export::SetText;
  // One table per Factory, built on the first call and kept in static storage, so hosts may hold
  // on to the pointer. The initialisers are positional and must follow the field order of
  // VeloraInProcApi.
  static const VeloraInProcApi api = {
      VELORA_INPROC_API_VERSION,
      [](const char* pStProgId, const char* pStSettings, size_t pInSettingsSize,
         VeloraInProcServer** pServer, VeloraInProcText* pError) -> int {
        return Guarded(pError, [&] {
          // The unique_ptr keeps the handle until the factory has returned. If the factory throws,
          // the handle is freed and *pServer stays as the host set it.
          auto handle = std::make_unique<VeloraInProcServer>();
          handle->Server = Factory(pStProgId != nullptr ? pStProgId : "",
                                   std::string_view(pStSettings != nullptr ? pStSettings : "",
                                                    pStSettings != nullptr ? pInSettingsSize : 0));
          *pServer = handle.release();
        });
      },
      [](VeloraInProcServer* pServer) { delete pServer; },
      [](VeloraInProcServer* pServer, const char* pStUser, const char* pStPassword,
         VeloraInProcText* pError) -> int {
        return Guarded(pError, [&] { pServer->Server->SignIn(pStUser, pStPassword); });
      },
      [](VeloraInProcServer* pServer, const char* pStMethod, const char* pStArgs,
         size_t pInArgsSize, int pInLength, VeloraInProcText* pResult) -> int {
        return Guarded(pResult, [&] {
          std::vector<Variant> args =
              ReadArgs(nlohmann::json::parse(std::string_view(pStArgs, pInArgsSize)));
          // Invoke may change args in place, so the result text is built afterwards and carries
          // both the result and the arguments. A length other than VELORA_INPROC_LONG_CALL counts
          // as an ordinary call.
          const Variant result = pServer->Server->Invoke(
              pStMethod, args,
              pInLength == VELORA_INPROC_LONG_CALL ? TCallLength::Long : TCallLength::Ordinary);
          SetText(pResult, EncodeJson(MethodResult(result, args)));
        });
      },
      [](VeloraInProcServer* pServer, const char* pStRequest, size_t pInRequestSize,
         VeloraInProcText* pResult) -> int {
        return Guarded(pResult, [&] {
          const TPacketParams request =
              ReadPacketParams(nlohmann::json::parse(std::string_view(pStRequest, pInRequestSize)));
          SetText(pResult, pServer->Server->GetPacket(request.Provider, request.CommandText,
                                                      request.Params, request.Request));
        });
      },
      [](VeloraInProcText* pText) {
        if (pText == nullptr) return;
        std::free(pText->Data);
        // Cleared so that a second call on the same text frees a null pointer, which does nothing.
        pText->Data = nullptr;
        pText->Size = 0;
      }};
  return &api;
}

}  // namespace velora
