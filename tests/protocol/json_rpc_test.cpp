#include <velora/protocol/json_rpc.h>

#include <gtest/gtest.h>

#include <string>

namespace velora {
namespace {

using nlohmann::json;

TEST(JsonRpc, EncodesRequestsAndNotifications) {
  EXPECT_EQ(json::parse(EncodeRequest("echo", json::array(), 7)),
            json::parse(R"({"jsonrpc":"2.0","id":7,"method":"echo","params":[]})"));
  EXPECT_EQ(json::parse(EncodeRequest("SignOut", json(), std::nullopt)),
            json::parse(R"({"jsonrpc":"2.0","method":"SignOut"})"));
}

TEST(JsonRpc, EncodingNeverFailsOnBytesThatAreNoUtf8) {
  const std::string encoded =
      EncodeJson(MakeErrorResponse(json(), TRpcError{kErrServer, "driver: \xe1rbol"}));
  EXPECT_EQ(json::parse(encoded)["error"]["message"], "driver: \xef\xbf\xbdrbol");
}

TEST(JsonRpc, DecodesTheAnswerToItsOwnRequest) {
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
  ASSERT_TRUE(unread.Error);
  EXPECT_EQ(unread.Error->Code, kErrInvalidRequest);
}

TEST(JsonRpc, NamesWhatIsWrongWithAnAnswer) {
  struct TCase {
    const char* Body;
    const char* Malformed;
  };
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
  const json encoded = MethodResult(Variant(int32_t{0}), {Variant("a"), Variant::Null()});
  EXPECT_EQ(encoded, json::parse(R"({"result":{"t":"Integer","v":0},
                                    "args":[{"t":"String","v":"a"},{"t":"Null"}]})"));
  const TMethodResult decoded = ReadMethodResult(encoded);
  EXPECT_EQ(decoded.Result.AsInteger(), 0);
  ASSERT_EQ(decoded.Args.size(), 2u);
  EXPECT_TRUE(decoded.Args[1].IsNull());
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
}

}  // namespace
}  // namespace velora
