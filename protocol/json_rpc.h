#pragma once
// JSON-RPC 2.0 messages, and the application server's calls written in them.
//
// Wire format. Every call is one HTTP/1.1 request "POST /rpc" with a JSON-RPC 2.0 body
// (Content-Type application/json), answered with status 200 and a JSON-RPC response; a body
// of notifications only is answered with 204 and nothing. Variants are tagged objects (see
// variant_json.h).
//   Sign-in    {"jsonrpc":"2.0","id":1,"method":"SignIn","params":["ADMIN","<password>"]}
//              -> {"jsonrpc":"2.0","id":1,"result":"<session token>"}
//   Later requests carry the header "Authorization: Bearer <session token>".
//   Method     {"jsonrpc":"2.0","id":2,"method":"Progreso","params":[{tagged}, ...]}
//              -> "result":{"result":{tagged},"args":[{tagged}, ...]}: the method's result and
//              every argument as the method left it, written back into the caller's variables
//   Provider   {"jsonrpc":"2.0","id":3,"method":"GetPacket","params":{"provider":"DtsPContr",
//              "commandText":"SELECT ...","params":[{"name":..,"type":..,"value":{tagged}}],
//              "skip":0,"maxRows":500,"count":true}}  (the last three optional: the rows of
//              TPacketRequest, every row when absent)
//              -> "result":"<XML data packet>"
//   Sign-out   {"jsonrpc":"2.0","method":"SignOut"}  (a notification: no answer)
// Any other method name is a method of the application server (names match without regard to
// case on the server). Errors are JSON-RPC error objects: -32700 unreadable JSON, -32600 not a
// request (also a body over the size limit, nested deeper than the limit, or a batch over its
// length limit), -32601 unknown method, -32602 invalid params, -32603 internal
// error, and the application's codes of TAppServerErrorCode with the server's message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <velora/protocol/app_server.h>
#include <velora/platform/api.h>
#include <velora/platform/variant.h>

namespace velora {

inline constexpr const char* kRpcPath = "/rpc";
inline constexpr std::string_view kRpcSignIn = "SignIn";
inline constexpr std::string_view kRpcSignOut = "SignOut";
inline constexpr std::string_view kRpcGetPacket = "GetPacket";

// What a decoder accepts of a request body. The size limit is the transport's.
struct VELORA_API TRpcLimits {
  std::size_t MaxDepth = 64;   // nesting of arrays and objects (a variant array counts two)
  std::size_t MaxBatch = 100;  // calls in one batch
};

struct VELORA_API TRpcError {
  int Code = 0;
  std::string Message;
};

// One call of a request body.
struct VELORA_API TRpcCall {
  nlohmann::json Id;  // echoed in the answer; null when missing or itself invalid
  bool IsNotification = false;
  std::string Method;
  nlohmann::json Params;  // an array or an object; null when absent
  // Set when the entry is no valid request object; the answer is this error.
  std::optional<TRpcError> Invalid;
};

struct VELORA_API TRpcRequestBody {
  // Set when the body as a whole cannot be read (bad JSON, too deep, empty or long batch): the
  // one answer is this error with id null.
  std::optional<TRpcError> Invalid;
  bool IsBatch = false;
  std::vector<TRpcCall> Calls;
};

// Decodes a request body; every fault is described in the result, none raised.
//   DecodeRequestBody(R"({"jsonrpc":"2.0","id":7,"method":"x"})", {}).Calls[0].Method == "x"
VELORA_API TRpcRequestBody DecodeRequestBody(std::string_view pStBody, const TRpcLimits& pLimits);

// The answers of a call. Texts that are not UTF-8 (a message from a driver) are written with
// their bad bytes replaced, so encoding never fails.
VELORA_API nlohmann::json MakeResultResponse(const nlohmann::json& pId, nlohmann::json pResult);
VELORA_API nlohmann::json MakeErrorResponse(const nlohmann::json& pId, const TRpcError& pError);
VELORA_API std::string EncodeJson(const nlohmann::json& pJson);

// A request of the client; without an id it is a notification.
VELORA_API std::string EncodeRequest(std::string_view pStMethod, nlohmann::json pParams,
                                     std::optional<int64_t> pInId);

// The answer to the client's request pInId: its result or its error object; Malformed says
// what is wrong when the body is no response to that request.
struct VELORA_API TRpcResponse {
  nlohmann::json Result;
  std::optional<TRpcError> Error;
  std::string Malformed;
};
VELORA_API TRpcResponse DecodeResponse(std::string_view pStBody, int64_t pInId);

// The params of the application server's calls, written by the client and read by the server.
// The readers raise EAppServerError with kErrInvalidParams naming what is wrong (never showing
// a password).
VELORA_API nlohmann::json SignInParams(const std::string& pStUser, const std::string& pStPassword);
struct VELORA_API TSignInParams {
  std::string User;
  std::string Password;
};
VELORA_API TSignInParams ReadSignInParams(const nlohmann::json& pParams);

VELORA_API nlohmann::json ArgsToJson(const std::vector<Variant>& pArgs);
VELORA_API std::vector<Variant> ReadArgs(const nlohmann::json& pParams);
// {"result": .., "args": [..]}; the reader raises EConvertError for a malformed one.
VELORA_API nlohmann::json MethodResult(const Variant& pResult, const std::vector<Variant>& pArgs);
struct VELORA_API TMethodResult {
  Variant Result;
  std::vector<Variant> Args;
};
VELORA_API TMethodResult ReadMethodResult(const nlohmann::json& pResult);

VELORA_API nlohmann::json PacketParams(std::string_view pStProvider,
                                       std::string_view pStCommandText,
                                       const std::vector<TProviderParam>& pParams,
                                       const TPacketRequest& pRequest = {});
struct VELORA_API TPacketParams {
  std::string Provider;
  std::string CommandText;
  std::vector<TProviderParam> Params;
  TPacketRequest Request;
};
VELORA_API TPacketParams ReadPacketParams(const nlohmann::json& pParams);

}  // namespace velora
