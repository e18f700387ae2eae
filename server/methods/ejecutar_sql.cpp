// EjecutarSQL(request, answer, message): runs one of the three cleanup statements of the
// module (errorlog::kCleanupStatements, the texts its clients send), never any other text.
// Request, indexed from 0: the statement, company (16-bit), session identifier (32-bit), user
// code, program code. The statement must equal one of the
// three after white space is normalised (runs of blanks, tabs and line breaks become one
// blank, ends trimmed); the server then runs its own copy of the text with the four values
// bound by position. The user code must be the session's (trimmed, without regard to case) and
// the user must work in the company. Answers 0 and the rows deleted in the answer; 1 with the
// reason for anything else, and then nothing has changed.
#include <velora/data/squery.h>
#include <velora/gnlibre/errorlog/log_cleanup.h>
#include <velora/platform/text.h>
#include <velora/server/client_statements.h>
#include <velora/server/method_table.h>

namespace velora {

Variant EjecutarSqlMethod(TCallContext& pContext, std::vector<Variant>& pArgs) {
  RequireArgCount("EjecutarSQL", pArgs, 3);
  const Variant request = pArgs[0];
  return AnswerCode(pContext, pArgs, "Error en EjecutarSQL: ", [&] {
    if (!request.IsArray() || request.ArrayLength() != 5)
      throw Exception("la solicitud debe tener 5 elementos");
    const std::string given = NormalizeBlanks(request[0].AsString());
    const std::string_view* statement = nullptr;
    for (const std::string_view& known : errorlog::kCleanupStatements) {
      if (NormalizeBlanks(known) == given) statement = &known;
    }
    if (statement == nullptr) throw Exception("la sentencia no está admitida en este servidor");
    const int16_t company = request[1].AsSmallInt();
    const int32_t session = request[2].AsInteger();
    const std::string user = request[3].AsString();
    if (UpperCase(Trim(user)) != pContext.Session.User.Code)
      throw Exception("el usuario de la solicitud no es el de la sesión");
    RequireCompany(pContext, company);
    TConnectionPool::TLease lease = pContext.Core.Pool().Acquire();
    SQuery query(&lease.Db());
    query.SQL().SetText(std::string(*statement));
    query.Params()[0].SetAsSmallInt(company);
    query.Params()[1].SetAsInteger(session);
    query.Params()[2].SetAsString(user);
    query.Params()[3].SetAsString(request[4].AsString());
    pArgs[1] = Variant(static_cast<int32_t>(query.ExecSQL()));
  });
}

}  // namespace velora
