/*
 * Feeds JSON-RPC bodies straight to AnswerRpcBody with a test host behind it, without any network.
 * The fixture signs in first and sends its token with each body passed to Answer, which parses the
 * reply so that spacing and key order do not matter. An answer without a value means that nothing
 * is to be sent back, as for notifications. FHost.Calls() tells the requests that reached the host
 * from those refused earlier; the sign-in is not counted.
 */
#include <velora/rpc/rpc_dispatch.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/rpc/test_host.h"

namespace velora {
namespace {

using nlohmann::json;

class RpcDispatch : public ::testing::Test {
 protected:
  // The token is taken in the constructor's body, when FHost is already built. This sign-in uses
  // up the host's first token, which the last test relies on.
  RpcDispatch() { FToken = FHost.SignIn(testing::kTestUser, testing::kTestPassword, "::1"); }

  // Gives no value when there is nothing to send back. A reply that is not valid JSON makes
  // json::parse throw, which fails the test.
  std::optional<json> Answer(std::string_view pStBody, const TRpcLimits& pLimits = {}) {
    const auto answer = AnswerRpcBody(FHost, pStBody, TRpcCaller{FToken, "::1"}, pLimits);
    if (!answer) return std::nullopt;
    return json::parse(*answer);
  }

  testing::TTestHost FHost;
  std::string FToken;
};

// Bodies that each get one error answer, with the id it echoes.
TEST_F(RpcDispatch, AnswersEveryFaultWithItsErrorObject) {
  struct TCase {
    std::string Body;
    const char* Expected;
  };
  // The cases go from unreadable text, through invalid requests, to faults of the call itself. The
  // id is echoed when it could be read and is of an allowed type, even 1.5, and is null otherwise.
  // Byte positions count from one and point just past the end of cut-off text: that body has 33
  // bytes, so the error is at 34. The number 1e400 is too large for a double and fails while
  // reading, so its id is lost too. "fallar" passes its own message on, while "romper" gives just
  // the general one.
  const TCase cases[] = {
      {"", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,
               "message":"Error de lectura JSON en el byte 1"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":)",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,
               "message":"Error de lectura JSON en el byte 34"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"echo","params":[{"t":"Double","v":1e400}]})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,
               "message":"Error de lectura JSON: número fuera de rango"}})"},
      {"[]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,
                 "message":"Solicitud inválida: lote vacío"}})"},
      {"7", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,
                "message":"Solicitud inválida: se esperaba un objeto"}})"},
      {R"({"jsonrpc":"1.0","id":"a","method":"echo"})",
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32600,
               "message":"Solicitud inválida: \"jsonrpc\" debe ser \"2.0\""}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":5})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,
               "message":"Solicitud inválida: \"method\" debe ser un texto"}})"},
      {R"({"jsonrpc":"2.0","id":{"x":1},"method":"echo"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,
               "message":"Solicitud inválida: \"id\" debe ser texto, número o null"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"echo","params":"x"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,
               "message":"Solicitud inválida: \"params\" debe ser una lista o un objeto"}})"},
      // Without an id but invalid: still answered, as JSON-RPC asks.
      {R"({"jsonrpc":"2.0","method":7})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,
               "message":"Solicitud inválida: \"method\" debe ser un texto"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"noexiste"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Método desconocido: noexiste"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"echo","params":[{"t":"Integer","v":"12"}]})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,
               "message":"Parámetros inválidos de la llamada: argumento 0: Valor de variante inválido: entero fuera de rango o de tipo incorrecto, un valor JSON string"}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"echo","params":{"a":1}})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,
               "message":"Parámetros inválidos de la llamada: se esperaba una lista de variantes"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"SignIn","params":["ADMIN"]})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,
               "message":"Parámetros inválidos de SignIn: se esperaban [usuario, contraseña] como textos"}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"SignIn","params":["ADMIN","mala"]})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32002,"message":"Usuario o contraseña incorrectos"}})"},
      {R"({"jsonrpc":"2.0","id":9,"method":"GetPacket","params":["DtsPContr"]})",
       R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,
               "message":"Parámetros inválidos de GetPacket: se esperaba {\"provider\", \"commandText\", \"params\": [...]}"}})"},
      {R"({"jsonrpc":"2.0","id":10,"method":"GetPacket","params":{"provider":"P","params":[{"name":"A","type":"Nada"}]}})",
       R"({"jsonrpc":"2.0","id":10,"error":{"code":-32602,
               "message":"Parámetros inválidos de GetPacket: parámetro 0: Parámetro de proveedor inválido: tipo desconocido \"Nada\""}})"},
      {R"({"jsonrpc":"2.0","id":11,"method":"fallar"})",
       R"({"jsonrpc":"2.0","id":11,"error":{"code":-32000,"message":"falló a propósito"}})"},
      {R"({"jsonrpc":"2.0","id":12,"method":"romper"})",
       R"({"jsonrpc":"2.0","id":12,"error":{"code":-32603,"message":"Error interno del servidor"}})"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"fallar"})",
       R"({"jsonrpc":"2.0","id":1.5,"error":{"code":-32000,"message":"falló a propósito"}})"},
  };
  // The body is added to the trace because the cases have no names; a failure then shows which one
  // it was.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    const auto answer = Answer(c.Body);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, json::parse(c.Expected));
  }
}

TEST_F(RpcDispatch, CallsWithoutTheSessionAreRefused) {
  // Calls AnswerRpcBody directly because Answer always sends the valid token. The count of zero
  // below shows that the call was refused before it reached the host.
  const auto answer = AnswerRpcBody(FHost, R"({"jsonrpc":"2.0","id":1,"method":"echo"})",
                                    TRpcCaller{"tok-forged", "::1"}, {});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(json::parse(*answer)["error"]["code"], kErrNotSignedIn);
  EXPECT_EQ(FHost.Calls(), 0);
}

// The notification leaves no gap or null in the list of answers, and the bare 5 gets an error
// without stopping the rest. The host counts three calls: echo, doblar and noexiste, since an
// unknown method is found out only by asking the host. The 5 never gets there.
TEST_F(RpcDispatch, AnswersABatchInOrderWithoutItsNotifications) {
  const auto answer = Answer(R"([
    {"jsonrpc":"2.0","id":"uno","method":"echo","params":[{"t":"Word","v":9}]},
    {"jsonrpc":"2.0","method":"doblar","params":[{"t":"Integer","v":1}]},
    5,
    {"jsonrpc":"2.0","id":3,"method":"noexiste"}])");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, json::parse(R"([
    {"jsonrpc":"2.0","id":"uno","result":{"result":{"t":"Word","v":9},"args":[{"t":"Word","v":9}]}},
    {"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Solicitud inválida: se esperaba un objeto"}},
    {"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Método desconocido: noexiste"}}])"));
  // The notification ran.
  EXPECT_EQ(FHost.Calls(), 3);
}

TEST_F(RpcDispatch, NotificationsGetNoAnswerEvenWhenTheyFail) {
  EXPECT_FALSE(Answer(R"({"jsonrpc":"2.0","method":"fallar"})").has_value());
  // A batch made up of notifications gives no answer at all, not an empty list.
  EXPECT_FALSE(
      Answer(R"([{"jsonrpc":"2.0","method":"echo"},{"jsonrpc":"2.0","method":"x"}])").has_value());
  // The three are fallar, echo and the unknown x: a notification still reaches the host when its
  // failure is not reported.
  EXPECT_EQ(FHost.Calls(), 3);
}

TEST_F(RpcDispatch, LimitsDepthAndBatchLength) {
  TRpcLimits limits;
  limits.MaxDepth = 8;
  limits.MaxBatch = 2;
  // Brackets inside texts do not count.
  const auto inText = Answer(
      R"({"jsonrpc":"2.0","id":1,"method":"echo","params":[{"t":"String","v":"[[[[[[[[[[[[{{{{"}]})",
      limits);
  EXPECT_EQ((*inText)["result"]["result"]["v"], "[[[[[[[[[[[[{{{{");

  // This one uses the default limits, whose depth is 64. The brackets are balanced, so the text is
  // valid JSON and the depth alone is the fault: the code is that of an invalid request, not of a
  // read error.
  EXPECT_EQ(*Answer(std::string(100000, '[') + std::string(100000, ']')),
            json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,
                          "message":"Solicitud inválida: anidamiento mayor que 64"}})"));
  // Each array variant adds two levels, its object and its list. The request and its params make 2
  // and the four arrays 8 more, 10 in all against a limit of 8.
  EXPECT_EQ((*Answer(R"({"jsonrpc":"2.0","id":1,"method":"echo","params":[{"t":"Array","v":[
             {"t":"Array","v":[{"t":"Array","v":[{"t":"Array","v":[]}]}]}]}]})",
                     limits))["error"]["code"],
            kErrInvalidRequest);
  // Three calls against a limit of two: the whole batch is refused with one error object instead
  // of a list, and not even its first two calls run.
  EXPECT_EQ(*Answer(R"([{"jsonrpc":"2.0","id":1,"method":"echo"},{"jsonrpc":"2.0","id":2,
                       "method":"echo"},{"jsonrpc":"2.0","id":3,"method":"echo"}])",
                    limits),
            json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,
                          "message":"Solicitud inválida: lote de más de 2 llamadas"}})"));
  // The one call is the echo with brackets in its text; the refused bodies were turned away before
  // anything ran.
  EXPECT_EQ(FHost.Calls(), 1);
}

TEST_F(RpcDispatch, SignInAnswersTheTokenAndNeverEchoesThePassword) {
  // Building the body with the library escapes the user and password properly, whatever characters
  // they hold. The list of pairs becomes an object, and the two plain strings an array.
  const auto answer = Answer(json{{"jsonrpc", "2.0"},
                                  {"id", 1},
                                  {"method", "SignIn"},
                                  {"params", {testing::kTestUser, testing::kTestPassword}}}
                                 .dump());
  // The second token, because the fixture's constructor already signed in once. The address
  // checked next is the one given in TRpcCaller.
  EXPECT_EQ((*answer)["result"], "tok-2");
  EXPECT_EQ(FHost.LastClientAddress(), "::1");
  // Three ways for a password to get into an error: a parameter too many, a user of the wrong
  // type, and a text where a number is expected. The messages must name the fault without quoting
  // the value.
  for (
      const char* body :
      {R"({"jsonrpc":"2.0","id":1,"method":"SignIn","params":["ADMIN","canary-Pa55-w0rd",1]})",
       R"({"jsonrpc":"2.0","id":1,"method":"SignIn","params":[1,"canary-Pa55-w0rd"]})",
       R"({"jsonrpc":"2.0","id":1,"method":"echo","params":[{"t":"Int64","v":"canary-Pa55-w0rd"}]})"}) {
    // Searches the whole answer for a part of the password, so that a shortened echo is caught as
    // well.
    EXPECT_EQ(Answer(body)->dump().find("canary"), std::string::npos) << body;
  }
}

}  // namespace
}  // namespace velora
