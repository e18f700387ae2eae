#pragma once
// The reference server's methods and providers, one unit each (server/methods/), found by
// name without regard to case.
//   if (TMethodHandler handler = FindMethod("BuscarFechaServidor")) result = handler(ctx, args);

#include <velora/protocol/app_server.h>
#include <velora/platform/api.h>
#include <velora/server/server_core.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

using TMethodHandler = Variant (*)(TCallContext& pContext, std::vector<Variant>& pArgs);
using TProviderHandler = std::string (*)(TCallContext& pContext, std::string_view pStCommandText,
                                         const std::vector<TProviderParam>& pParams,
                                         const TPacketRequest& pRequest);

// nullptr for a name the server does not know.
VELORA_API TMethodHandler FindMethod(std::string_view pStName) noexcept;
VELORA_API TProviderHandler FindProvider(std::string_view pStName) noexcept;

// The handlers, each in its own unit.
Variant SetAppserverMethod(TCallContext& pContext, std::vector<Variant>& pArgs);
Variant ProgramLoginMethod(TCallContext& pContext, std::vector<Variant>& pArgs);
Variant BuscarFechaServidorMethod(TCallContext& pContext, std::vector<Variant>& pArgs);
Variant ProgresoMethod(TCallContext& pContext, std::vector<Variant>& pArgs);
Variant EjecutarSqlMethod(TCallContext& pContext, std::vector<Variant>& pArgs);
Variant DiviPolMethod(TCallContext& pContext, std::vector<Variant>& pArgs);
Variant ProcesarMethod(TCallContext& pContext, std::vector<Variant>& pArgs);
Variant CancelarMethod(TCallContext& pContext, std::vector<Variant>& pArgs);
Variant EjecucionesMethod(TCallContext& pContext, std::vector<Variant>& pArgs);

std::string ClientStatementProvider(TCallContext& pContext, std::string_view pStCommandText,
                                    const std::vector<TProviderParam>& pParams,
                                    const TPacketRequest& pRequest);
std::string GnRgproProvider(TCallContext& pContext, std::string_view pStCommandText,
                            const std::vector<TProviderParam>& pParams,
                            const TPacketRequest& pRequest);
std::string GnDlogeProvider(TCallContext& pContext, std::string_view pStCommandText,
                            const std::vector<TProviderParam>& pParams,
                            const TPacketRequest& pRequest);

// For methods that answer a result code and a message in their last argument: runs pBody and
// answers 0, or 1 with "<pStPrefix><reason>" written into pArgs.back() when it raises (the
// reason with the database password scrubbed).
Variant AnswerCode(TCallContext& pContext, std::vector<Variant>& pArgs, std::string_view pStPrefix,
                   const std::function<void()>& pBody);

}  // namespace velora
