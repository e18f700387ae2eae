/*
 * Turns one JSON-RPC request body into its answer text. AnswerRpcBody decodes the body, AnswerCall
 * runs each decoded call and turns what it raises into an error object, and RunCall picks the host
 * method. A null json from AnswerCall means there is nothing to send. Nothing is kept between
 * requests here, so concurrent ones share only the host.
 */
#include <velora/rpc/rpc_dispatch.h>

#include <exception>
#include <utility>

#include <velora/platform/exceptions.h>

namespace velora {
namespace {

using nlohmann::json;

json RunCall(IAppServerHost& pHost, const TRpcCall& pCall, const TRpcCaller& pCaller) {
  const std::string token(pCaller.Token);
  if (pCall.Method == kRpcSignIn) {
    const TSignInParams params = ReadSignInParams(pCall.Params);
    return pHost.SignIn(params.User, params.Password, std::string(pCaller.ClientAddress));
  }
  if (pCall.Method == kRpcSignOut) {
    pHost.SignOut(token);
    return json();
  }
  if (pCall.Method == kRpcGetPacket) {
    const TPacketParams params = ReadPacketParams(pCall.Params);
    return pHost.GetPacket(token, params.Provider, params.CommandText, params.Params,
                           params.Request);
  }
  // MethodResult reads args after Invoke has run, so the answer carries them as they stand then.
  std::vector<Variant> args = ReadArgs(pCall.Params);
  const Variant result = pHost.Invoke(token, pCall.Method, args);
  return MethodResult(result, args);
}

// The answer to one call, or null for a notification.
json AnswerCall(IAppServerHost& pHost, const TRpcCall& pCall, const TRpcCaller& pCaller) {
  if (pCall.Invalid) return MakeErrorResponse(pCall.Id, *pCall.Invalid);
  std::optional<TRpcError> error;
  json result;
  try {
    result = RunCall(pHost, pCall, pCaller);
  } catch (const EAppServerError& e) {
    // Must stay ahead of the Exception handler, which would otherwise answer kErrServer in place
    // of the error's own code.
    error = TRpcError{e.Code(), e.Message()};
  } catch (const Exception& e) {
    error = TRpcError{kErrServer, e.Message()};
  } catch (const std::exception&) {
    error = TRpcError{kErrInternal, "Error interno del servidor"};
  }
  // Tested only after the call has run: a notification takes effect, and its error is dropped with
  // its result.
  if (pCall.IsNotification) return json();
  return error ? MakeErrorResponse(pCall.Id, *error)
               : MakeResultResponse(pCall.Id, std::move(result));
}

}  // namespace

std::optional<std::string> AnswerRpcBody(IAppServerHost& pHost, std::string_view pStBody,
                                         const TRpcCaller& pCaller, const TRpcLimits& pLimits) {
  const TRpcRequestBody body = DecodeRequestBody(pStBody, pLimits);
  if (body.Invalid) return EncodeJson(MakeErrorResponse(json(), *body.Invalid));
  if (!body.IsBatch) {
    const json answer = AnswerCall(pHost, body.Calls.front(), pCaller);
    if (answer.is_null()) return std::nullopt;
    return EncodeJson(answer);
  }
  json answers = json::array();
  for (const TRpcCall& call : body.Calls) {
    json answer = AnswerCall(pHost, call, pCaller);
    if (!answer.is_null()) answers.push_back(std::move(answer));
  }
  // A batch of two calls and one notification answers an array of two; notifications alone give no
  // body rather than "[]".
  if (answers.empty()) return std::nullopt;
  return EncodeJson(answers);
}

}  // namespace velora
