// Drives the JSON-RPC request decoder with arbitrary bytes, as the endpoint receives them. It
// must describe every fault instead of raising; each call's params must read as the
// application server's calls take them or be refused with kErrInvalidParams; arguments that
// read must write back to JSON that reads to the same arguments; every answer must encode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <velora/protocol/json_rpc.h>
#include <velora/protocol/variant_json.h>

#include "fuzz_input.h"

namespace {

using nlohmann::json;

// Reads the params the way the endpoint does; false when they are refused.
bool ReadParams(const velora::TRpcCall& pCall) {
  try {
    if (pCall.Method == velora::kRpcSignIn) {
      velora::ReadSignInParams(pCall.Params);
    } else if (pCall.Method == velora::kRpcGetPacket) {
      const velora::TPacketParams packet = velora::ReadPacketParams(pCall.Params);
      velora::EncodeJson(velora::PacketParams(packet.Provider, packet.CommandText, packet.Params,
                                              packet.Request));
    } else {
      const std::vector<velora::Variant> args = velora::ReadArgs(pCall.Params);
      const std::string written = velora::EncodeJson(velora::ArgsToJson(args));
      const std::vector<velora::Variant> reread = velora::ReadArgs(json::parse(written));
      velora::fuzz::Check(velora::EncodeJson(velora::ArgsToJson(reread)) == written,
                          "arguments changed on their way back", written);
    }
    return true;
  } catch (const velora::EAppServerError& e) {
    velora::fuzz::Check(e.Code() == velora::kErrInvalidParams, "params refused with another code",
                        e.Message());
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t pSize) {
  const std::string_view body(reinterpret_cast<const char*>(pData), pSize);
  velora::TRpcLimits limits;
  limits.MaxDepth = 16;
  limits.MaxBatch = 8;
  const velora::TRpcRequestBody request = velora::DecodeRequestBody(body, limits);
  if (request.Invalid) {
    velora::fuzz::Check(request.Calls.empty(), "an unreadable body also gave calls");
    velora::EncodeJson(velora::MakeErrorResponse(json(), *request.Invalid));
    return 0;
  }
  velora::fuzz::Check(!request.Calls.empty() && request.Calls.size() <= limits.MaxBatch,
                      "a readable body gave no calls or more than the batch limit");
  for (const velora::TRpcCall& call : request.Calls) {
    if (call.Invalid) {
      velora::fuzz::Check(!call.IsNotification, "an invalid entry would go unanswered");
      velora::EncodeJson(velora::MakeErrorResponse(call.Id, *call.Invalid));
      continue;
    }
    velora::fuzz::Check(call.Id.is_null() || call.Id.is_string() || call.Id.is_number(),
                        "an id that JSON-RPC does not allow was kept");
    if (ReadParams(call)) velora::EncodeJson(velora::MakeResultResponse(call.Id, call.Params));
  }
  return 0;
}
