#pragma once
// The JSON-RPC side of the endpoint: a request body in, the answer out, every call handed to
// the application server's host (see protocol/json_rpc.h for the wire format).
//
// "SignIn" goes to IAppServerHost::SignIn with the caller's address, "SignOut" to SignOut,
// "GetPacket" to GetPacket and any other method to Invoke, each with the caller's session
// token. What a host raises becomes the call's error object: EAppServerError with its own code
// and message, another velora::Exception with kErrServer and its message, anything else with
// kErrInternal and a fixed text (its own may hold what a caller must not see). Calls of a batch
// run one after the other, in order, all with the request's token (a "SignIn" inside a batch
// answers a token for later requests); notifications run and get no answer.

#include <optional>
#include <string>
#include <string_view>

#include <velora/protocol/app_server.h>
#include <velora/protocol/json_rpc.h>
#include <velora/platform/api.h>

namespace velora {

struct VELORA_API TRpcCaller {
  std::string_view Token;  // from "Authorization: Bearer <token>"; empty when absent
  std::string_view ClientAddress;
};

// The answer to a request body; std::nullopt when nothing is to be answered (notifications
// only).
//   AnswerRpcBody(host, R"({"jsonrpc":"2.0","id":1,"method":"buscarfechaservidor"})", ...)
//     -> {"id":1,"jsonrpc":"2.0","result":{"args":[],"result":{"t":"Date","v":...}}}
VELORA_API std::optional<std::string> AnswerRpcBody(IAppServerHost& pHost, std::string_view pStBody,
                                                    const TRpcCaller& pCaller,
                                                    const TRpcLimits& pLimits);

}  // namespace velora
