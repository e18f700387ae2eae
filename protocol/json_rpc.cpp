/*
 * Turns request and response bodies into structs and back, and checks the shape of the params and
 * results inside them. On the server side a body goes through the nesting check, the parser and
 * DecodeCall, which reports faults in the returned struct so that an error can still be answered
 * per call. The params readers run later, on a call's Params, and throw instead. On the client
 * side EncodeRequest writes what DecodeCall reads, and DecodeResponse matches the answer to the id
 * that was sent. Variants and provider params are converted by the serializers of variant_json.h,
 * whose EConvertError the params readers turn into an invalid-params error.
 */
#include <velora/protocol/json_rpc.h>

#include <cstdint>
#include <optional>
#include <utility>

#include <velora/protocol/variant_json.h>
#include <velora/platform/exceptions.h>

namespace velora {
namespace {

using nlohmann::json;

// Whether the nesting of arrays and objects stays within the limit, read before parsing so
// that a hostile body costs one pass over its bytes and no memory.
bool NestingWithin(std::string_view pStBody, std::size_t pInMaxDepth) noexcept {
  // Counts brackets only: whether they pair up is left to the parser. With a limit of 2,
  // "[[1],[2]]" passes, since depth goes 1, 2, 1, 2, and "[[[" stops at its third byte.
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : pStBody) {
    // Brackets inside a string are text, not nesting. The escape flag covers one byte, so in
    // "a\"[" the escaped quote does not end the string and the bracket is not counted.
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > pInMaxDepth) return false;
        break;
      case ']':
      case '}':
        // Without this test a stray closer such as "]" would wrap the unsigned depth to its
        // largest value.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

bool IsValidId(const json& pId) noexcept {
  return pId.is_string() || pId.is_number() || pId.is_null();
}

// Consumes the entry: id, method and params are moved out of it, not copied. The id is read first
// so that a later fault can still echo it: {"id":7,"method":5} gives an invalid call with Id 7.
TRpcCall DecodeCall(json&& pEntry) {
  TRpcCall call;
  const auto invalid = [&call](std::string pStWhy) {
    // An entry without an id was already marked as a notification, which gets no answer. Clearing
    // the mark lets the error be answered, with a null id.
    call.IsNotification = false;
    call.Invalid = TRpcError{kErrInvalidRequest, "Solicitud inválida: " + std::move(pStWhy)};
    // The call is captured by reference, so a plain return would copy it.
    return std::move(call);
  };
  if (!pEntry.is_object()) return invalid("se esperaba un objeto");
  const auto id = pEntry.find("id");
  if (id != pEntry.end()) {
    if (!IsValidId(*id)) return invalid("\"id\" debe ser texto, número o null");
    call.Id = std::move(*id);
  } else {
    call.IsNotification = true;
  }
  const auto version = pEntry.find("jsonrpc");
  if (version == pEntry.end() || *version != "2.0") return invalid("\"jsonrpc\" debe ser \"2.0\"");
  const auto method = pEntry.find("method");
  if (method == pEntry.end() || !method->is_string())
    return invalid("\"method\" debe ser un texto");
  call.Method = std::move(method->get_ref<std::string&>());
  if (const auto params = pEntry.find("params"); params != pEntry.end()) {
    if (!params->is_array() && !params->is_object())
      return invalid("\"params\" debe ser una lista o un objeto");
    call.Params = std::move(*params);
  }
  return call;
}

TRpcRequestBody InvalidBody(int pInCode, std::string pStMessage) {
  TRpcRequestBody body;
  body.Invalid = TRpcError{pInCode, std::move(pStMessage)};
  return body;
}

[[noreturn]] void RaiseInvalidParams(std::string_view pStMethod, std::string_view pStWhy) {
  throw EAppServerError(kErrInvalidParams, "Parámetros inválidos de " + std::string(pStMethod) +
                                               ": " + std::string(pStWhy));
}

}  // namespace

// The checks run from cheapest to dearest: nesting before the parser builds anything, batch length
// before any entry is decoded. Faults of the whole body leave Calls empty, while faults of one
// entry stay in that entry.
TRpcRequestBody DecodeRequestBody(std::string_view pStBody, const TRpcLimits& pLimits) {
  if (!NestingWithin(pStBody, pLimits.MaxDepth))
    return InvalidBody(kErrInvalidRequest, "Solicitud inválida: anidamiento mayor que " +
                                               std::to_string(pLimits.MaxDepth));
  json document;
  try {
    document = json::parse(pStBody);
  } catch (const json::parse_error& e) {
    return InvalidBody(kErrParse, "Error de lectura JSON en el byte " + std::to_string(e.byte));
  } catch (const json::out_of_range&) {
    // A number beyond a double's range ("1e400").
    return InvalidBody(kErrParse, "Error de lectura JSON: número fuera de rango");
  }
  TRpcRequestBody body;
  if (!document.is_array()) {
    // Anything but an array counts as a single call, even a bare number, which DecodeCall then
    // marks invalid.
    body.Calls.push_back(DecodeCall(std::move(document)));
    return body;
  }
  if (document.empty()) return InvalidBody(kErrInvalidRequest, "Solicitud inválida: lote vacío");
  if (document.size() > pLimits.MaxBatch)
    return InvalidBody(kErrInvalidRequest, "Solicitud inválida: lote de más de " +
                                               std::to_string(pLimits.MaxBatch) + " llamadas");
  body.IsBatch = true;
  body.Calls.reserve(document.size());
  // A bad entry keeps its place in Calls with its own error, so the rest of the batch can still be
  // served.
  for (json& entry : document) body.Calls.push_back(DecodeCall(std::move(entry)));
  return body;
}

json MakeResultResponse(const json& pId, json pResult) {
  // The library makes an object of a braced list when each element is a pair that starts with a
  // string, as here.
  return json{{"jsonrpc", "2.0"}, {"id", pId}, {"result", std::move(pResult)}};
}

json MakeErrorResponse(const json& pId, const TRpcError& pError) {
  return json{{"jsonrpc", "2.0"},
              {"id", pId},
              {"error", {{"code", pError.Code}, {"message", pError.Message}}}};
}

std::string EncodeJson(const json& pJson) {
  // An indent of -1 writes everything on one line, and false leaves valid non-ASCII characters
  // unescaped. The default error handler would throw on bad UTF-8.
  return pJson.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string EncodeRequest(std::string_view pStMethod, json pParams, std::optional<int64_t> pInId) {
  json request{{"jsonrpc", "2.0"}, {"method", pStMethod}};
  // A null is left out rather than written, because DecodeCall refuses "params" that is neither a
  // list nor an object.
  if (!pParams.is_null()) request["params"] = std::move(pParams);
  if (pInId) request["id"] = *pInId;
  return EncodeJson(request);
}

TRpcResponse DecodeResponse(std::string_view pStBody, int64_t pInId) {
  TRpcResponse response;
  // With exceptions off, unreadable text comes back as a discarded value, which the next test
  // catches.
  json document = json::parse(pStBody, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    response.Malformed = "la respuesta no es un objeto JSON";
    return response;
  }
  const auto version = document.find("jsonrpc");
  const auto id = document.find("id");
  const auto result = document.find("result");
  const auto error = document.find("error");
  if (version == document.end() || *version != "2.0" || id == document.end()) {
    // The two tests are equal when both members are present or both are missing; exactly one of
    // them is required.
    response.Malformed = "la respuesta no es JSON-RPC 2.0";
  } else if ((result == document.end()) == (error == document.end())) {
    response.Malformed = "la respuesta debe tener \"result\" o \"error\"";
  } else if (result != document.end()) {
    // The library compares numbers by value whatever their stored integer type, so a parsed 7
    // equals pInId 7, while the text "7" does not.
    if (*id != pInId) {
      response.Malformed = "la respuesta es de otra solicitud";
    } else {
      response.Result = std::move(*result);
    }
  } else {
    // An error may come with id null: the server could not read the request's id.
    const auto code = error->find("code");
    const auto message = error->find("message");
    // Searching a value that is no object yields end(), which is why the lookups above can come
    // before the is_object test. Each member is tested for presence before its type is read.
    if ((*id != pInId && !id->is_null()) || !error->is_object() || code == error->end() ||
        !code->is_number_integer() || message == error->end() || !message->is_string()) {
      response.Malformed = "objeto de error inválido";
    } else {
      response.Error = TRpcError{code->get<int>(), message->get<std::string>()};
    }
  }
  return response;
}

json SignInParams(const std::string& pStUser, const std::string& pStPassword) {
  return json::array({pStUser, pStPassword});
}

TSignInParams ReadSignInParams(const json& pParams) {
  // The size is tested before the elements are indexed, because indexing a const array past its
  // end is undefined. The message names the expected shape and no received value.
  if (!pParams.is_array() || pParams.size() != 2 || !pParams[0].is_string() ||
      !pParams[1].is_string())
    RaiseInvalidParams(kRpcSignIn, "se esperaban [usuario, contraseña] como textos");
  return TSignInParams{pParams[0].get<std::string>(), pParams[1].get<std::string>()};
}

// Parentheses matter: braces could wrap the list in another array, depending on the compiler.
json ArgsToJson(const std::vector<Variant>& pArgs) { return json(pArgs); }

std::vector<Variant> ReadArgs(const json& pParams) {
  std::vector<Variant> args;
  // DecodeCall leaves Params null when the request has none, so that means a call without
  // arguments.
  if (pParams.is_null()) return args;
  if (!pParams.is_array()) RaiseInvalidParams("la llamada", "se esperaba una lista de variantes");
  args.reserve(pParams.size());
  for (std::size_t i = 0; i < pParams.size(); ++i) {
    // Adds the position, counted from 0, to the conversion error: a bad second argument is
    // reported as "argumento 1".
    try {
      args.push_back(pParams[i].get<Variant>());
    } catch (const EConvertError& e) {
      RaiseInvalidParams("la llamada", "argumento " + std::to_string(i) + ": " + e.Message());
    }
  }
  return args;
}

json MethodResult(const Variant& pResult, const std::vector<Variant>& pArgs) {
  return json{{"result", pResult}, {"args", pArgs}};
}

TMethodResult ReadMethodResult(const json& pResult) {
  // The lookups give end() on a value that is no object, so the combined test below rejects it
  // before either iterator is read.
  const auto result = pResult.find("result");
  const auto args = pResult.find("args");
  if (!pResult.is_object() || result == pResult.end() || args == pResult.end() || !args->is_array())
    throw EConvertError("Resultado inválido: se esperaba {\"result\", \"args\"}");
  return TMethodResult{result->get<Variant>(), args->get<std::vector<Variant>>()};
}

json PacketParams(std::string_view pStProvider, std::string_view pStCommandText,
                  const std::vector<TProviderParam>& pParams, const TPacketRequest& pRequest) {
  json params{{"provider", pStProvider}, {"commandText", pStCommandText}, {"params", pParams}};
  // A request for every row is written as before, so that servers without packets read it.
  if (pRequest.Skip != 0) params["skip"] = pRequest.Skip;
  // Zero is a real limit and is written; only a negative value, meaning no limit, is left out.
  // Skip 0 with MaxRows 500 adds just "maxRows":500.
  if (pRequest.MaxRows >= 0) params["maxRows"] = pRequest.MaxRows;
  if (pRequest.WithCount) params["count"] = true;
  return params;
}

// "provider" is required. A missing "commandText" or "params" leaves its field empty, and missing
// row options keep the defaults of TPacketRequest.
TPacketParams ReadPacketParams(const json& pParams) {
  const auto provider = pParams.find("provider");
  const auto commandText = pParams.find("commandText");
  const auto params = pParams.find("params");
  if (!pParams.is_object() || provider == pParams.end() || !provider->is_string() ||
      (commandText != pParams.end() && !commandText->is_string()) ||
      (params != pParams.end() && !params->is_array()))
    RaiseInvalidParams(kRpcGetPacket,
                       "se esperaba {\"provider\", \"commandText\", \"params\": [...]}");
  TPacketParams packet;
  // An integer of the range, or nullopt (also for one too large for 64 bits).
  const auto integer = [](const json& pValue, int64_t pInMin,
                          int64_t pInMax) -> std::optional<int64_t> {
    // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
    // too, so this branch must come first. Read as int64_t, 18446744073709551615 would become -1,
    // a valid "maxRows". The minimum needs no test here because both callers pass one of 0 or
    // less.
    if (pValue.is_number_unsigned()) {
      const uint64_t value = pValue.get<uint64_t>();
      if (value > static_cast<uint64_t>(pInMax)) return std::nullopt;
      return static_cast<int64_t>(value);
    }
    // Numbers written with a fraction or exponent are stored as floating point, so 500.0 is
    // refused.
    if (!pValue.is_number_integer()) return std::nullopt;
    const int64_t value = pValue.get<int64_t>();
    if (value < pInMin || value > pInMax) return std::nullopt;
    return value;
  };
  if (const auto skip = pParams.find("skip"); skip != pParams.end()) {
    const std::optional<int64_t> value = integer(*skip, 0, INT64_MAX);
    if (!value) RaiseInvalidParams(kRpcGetPacket, "\"skip\" debe ser un entero no negativo");
    packet.Request.Skip = *value;
  }
  if (const auto maxRows = pParams.find("maxRows"); maxRows != pParams.end()) {
    const std::optional<int64_t> value = integer(*maxRows, -1, INT32_MAX);
    if (!value)
      RaiseInvalidParams(kRpcGetPacket, "\"maxRows\" debe ser un entero de -1 a 2147483647");
    // The range check above makes this narrowing lossless.
    packet.Request.MaxRows = static_cast<int32_t>(*value);
  }
  if (const auto count = pParams.find("count"); count != pParams.end()) {
    if (!count->is_boolean()) RaiseInvalidParams(kRpcGetPacket, "\"count\" debe ser lógico");
    packet.Request.WithCount = count->get<bool>();
  }
  packet.Provider = provider->get<std::string>();
  if (commandText != pParams.end()) packet.CommandText = commandText->get<std::string>();
  if (params != pParams.end()) {
    packet.Params.reserve(params->size());
    for (std::size_t i = 0; i < params->size(); ++i) {
      try {
        packet.Params.push_back((*params)[i].get<TProviderParam>());
      } catch (const EConvertError& e) {
        RaiseInvalidParams(kRpcGetPacket, "parámetro " + std::to_string(i) + ": " + e.Message());
      }
    }
  }
  return packet;
}

}  // namespace velora
