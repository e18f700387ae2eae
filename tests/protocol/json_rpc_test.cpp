/*
 * Checks the JSON-RPC 2.0 messages in both directions: requests and errors being encoded, answers
 * being decoded, and the method results and packet requests carried inside them. DecodeResponse
 * reports a bad answer through its Malformed text, whereas ReadMethodResult and ReadPacketParams
 * throw. Most encoded texts are parsed again before they are compared, so member order and spacing
 * do not matter.
 */
#include <velora/protocol/json_rpc.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace velora {
namespace {

using nlohmann::json;

TEST(JsonRpc, EncodesRequestsAndNotifications) {
  EXPECT_EQ(json::parse(EncodeRequest("echo", json::array(), 7)),
            json::parse(R"({"jsonrpc":"2.0","id":7,"method":"echo","params":[]})"));
  // A null params value and an absent id leave their members out, which makes this a notification.
  // The empty array above is written, since it is a value.
  EXPECT_EQ(json::parse(EncodeRequest("SignOut", json(), std::nullopt)),
            json::parse(R"({"jsonrpc":"2.0","method":"SignOut"})"));
}

TEST(JsonRpc, EncodingNeverFailsOnBytesThatAreNoUtf8) {
  // The byte E1 announces a longer UTF-8 sequence, but the "r" after it cannot continue one. It
  // becomes the replacement character EF BF BD and the rest of the text survives; a plain dump()
  // of the JSON library would throw here.
  const std::string encoded =
      EncodeJson(MakeErrorResponse(json(), TRpcError{kErrServer, "driver: \xe1rbol"}));
  EXPECT_EQ(json::parse(encoded)["error"]["message"], "driver: \xef\xbf\xbdrbol");
}

TEST(JsonRpc, DecodesTheAnswerToItsOwnRequest) {
  // The second argument is the id of the request being waited for; an answer must carry the same
  // one.
  const TRpcResponse result = DecodeResponse(R"({"jsonrpc":"2.0","id":3,"result":"tok"})", 3);
  EXPECT_TRUE(result.Malformed.empty());
  EXPECT_FALSE(result.Error);
  EXPECT_EQ(result.Result, "tok");

  const TRpcResponse error = DecodeResponse(
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32002,"message":"usuario bloqueado"}})", 3);
  ASSERT_TRUE(error.Error);
  EXPECT_EQ(error.Error->Code, kErrSignInRefused);
  EXPECT_EQ(error.Error->Message, "usuario bloqueado");

  // The server could not read the request's id.
  const TRpcResponse unread = DecodeResponse(
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"demasiado grande"}})", 9);
  // An error with a null id is accepted although 9 was awaited, so the caller still learns why the
  // request failed.
  ASSERT_TRUE(unread.Error);
  EXPECT_EQ(unread.Error->Code, kErrInvalidRequest);
}

TEST(JsonRpc, NamesWhatIsWrongWithAnAnswer) {
  struct TCase {
    const char* Body;
    const char* Malformed;
  };
  // Every body is read as the answer to request 3. Having both result and error is as wrong as
  // having neither. With id 4, a result is reported as belonging to another request, while an
  // error is reported as an invalid error object.
  const TCase cases[] = {
      {"<html>Bad Gateway</html>", "la respuesta no es un objeto JSON"},
      {"[]", "la respuesta no es un objeto JSON"},
      {R"({"id":3,"result":1})", "la respuesta no es JSON-RPC 2.0"},
      {R"({"jsonrpc":"2.0","result":1})", "la respuesta no es JSON-RPC 2.0"},
      {R"({"jsonrpc":"2.0","id":3})", "la respuesta debe tener \"result\" o \"error\""},
      {R"({"jsonrpc":"2.0","id":3,"result":1,"error":{}})",
       "la respuesta debe tener \"result\" o \"error\""},
      {R"({"jsonrpc":"2.0","id":4,"result":1})", "la respuesta es de otra solicitud"},
      {R"({"jsonrpc":"2.0","id":4,"error":{"code":1,"message":"x"}})", "objeto de error inválido"},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":"1","message":"x"}})",
       "objeto de error inválido"},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1}})", "objeto de error inválido"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(DecodeResponse(c.Body, 3).Malformed, c.Malformed);
  }
}

TEST(JsonRpc, MethodResultsCarryTheResultAndEveryArgument) {
  // Arguments go back by position, so a Null one still takes its place in the list, as a tag
  // without a value.
  const json encoded = MethodResult(Variant(int32_t{0}), {Variant("a"), Variant::Null()});
  EXPECT_EQ(encoded, json::parse(R"({"result":{"t":"Integer","v":0},
                                    "args":[{"t":"String","v":"a"},{"t":"Null"}]})"));
  const TMethodResult decoded = ReadMethodResult(encoded);
  EXPECT_EQ(decoded.Result.AsInteger(), 0);
  ASSERT_EQ(decoded.Args.size(), 2u);
  EXPECT_TRUE(decoded.Args[1].IsNull());
  // The args member is required, even when there would be nothing in it.
  EXPECT_THROW(ReadMethodResult(json::parse(R"({"result":{"t":"Null"}})")), EConvertError);
  EXPECT_THROW(ReadMethodResult(json::parse(R"("x")")), EConvertError);
}

TEST(JsonRpc, PacketParamsRoundTrip) {
  const TPacketParams read = ReadPacketParams(PacketParams(
      "DtsPGnDloge", "SELECT * FROM GN_DLOGE", {{"PIN_RMT_LOGP", ftInteger, Variant(int32_t{5})}}));
  EXPECT_EQ(read.Provider, "DtsPGnDloge");
  EXPECT_EQ(read.CommandText, "SELECT * FROM GN_DLOGE");
  ASSERT_EQ(read.Params.size(), 1u);
  EXPECT_EQ(read.Params[0].DataType, ftInteger);
  EXPECT_EQ(read.Params[0].Value.AsInteger(), 5);
  // A request for every row is written as before, without the window's members.
  const json all = PacketParams("DtsPContr", "SELECT 1", {});
  EXPECT_FALSE(all.contains("skip") || all.contains("maxRows") || all.contains("count"));
  // A reader that finds no window members falls back to these defaults, where -1 asks for every
  // row.
  EXPECT_EQ(read.Request.MaxRows, -1);
  EXPECT_EQ(read.Request.Skip, 0);
}

TEST(JsonRpc, PacketWindowsRoundTripAndBadOnesAreInvalidParams) {
  // The windows cover a request for no rows with a count, a later page, and the largest values
  // both fields can hold.
  for (const TPacketRequest& request :
       {TPacketRequest{0, 0, true}, TPacketRequest{500, 500, false},
        TPacketRequest{INT64_MAX, INT32_MAX, true}}) {
    const TPacketParams read = ReadPacketParams(PacketParams("DtsPNmPidun", "SELECT 1", {}, request));
    EXPECT_EQ(read.Request.Skip, request.Skip);
    EXPECT_EQ(read.Request.MaxRows, request.MaxRows);
    EXPECT_EQ(read.Request.WithCount, request.WithCount);
  }
  // The limits matter most here: 18446744073709551615 is 2^64 - 1 and would turn into -1 if it
  // were forced into a signed 64-bit field, and 2147483648 is one more than a signed 32-bit field
  // holds. For maxRows, -1 is the lowest value with a meaning, so -2 is refused.
  for (const char* bad : {R"("skip":-1)", R"("skip":1.5)", R"("skip":"3")",
                          R"("skip":18446744073709551615)", R"("maxRows":-2)",
                          R"("maxRows":2147483648)", R"("maxRows":18446744073709551615)",
                          R"("count":1)"}) {
    // The bad member is spliced in as text because TPacketRequest could not hold a fraction or a
    // string.
    const json params =
        json::parse(std::string(R"({"provider":"DtsPNmPidun","commandText":"SELECT 1",)") + bad +
                    "}");
    try {
      ReadPacketParams(params);
      ADD_FAILURE() << bad << " was read";
    } catch (const EAppServerError& e) {
      EXPECT_EQ(e.Code(), kErrInvalidParams) << bad;
    }
  }
}

}  // namespace
}  // namespace velora
