// ProgramLogin(packet, answer, message): the login packet of a program run, indexed from 0:
// alias, user code, password, user type, company (32-bit), program code, client address,
// protocol, "N". Checks that the user is the session's and the password is right (a wrong one
// counts towards the lock, as at sign-in), that the user may work in the company and that the
// program is in GN_PROGR. Answers 0 and [user code, user type, company, program code as
// GN_PROGR spells it]; else 1, an empty answer and the reason. The final "N" is not read. The
// session then works for that company and program (procesar reads them). The packet comes back
// with its password element emptied.
#include <velora/data/squery.h>
#include <velora/platform/text.h>
#include <velora/server/method_table.h>
#include <velora/server/server_users.h>

namespace velora {

namespace {
constexpr std::size_t kLoginPacketSize = 9;
}  // namespace

Variant ProgramLoginMethod(TCallContext& pContext, std::vector<Variant>& pArgs) {
  RequireArgCount("ProgramLogin", pArgs, 3);
  const Variant packet = pArgs[0];
  pArgs[1] = Variant::ArrayOf({});
  Variant answer;
  const Variant result = AnswerCode(pContext, pArgs, "Error en ProgramLogin: ", [&] {
    if (!packet.IsArray() || packet.ArrayLength() != kLoginPacketSize)
      throw Exception("el paquete de ingreso debe tener 9 elementos");
    const std::string user = UpperCase(Trim(packet[1].AsString()));
    if (user != pContext.Session.User.Code)
      throw Exception("el usuario del paquete no es el de la sesión");
    const int64_t company = packet[4].AsInt64();
    const std::string program = Trim(packet[5].AsString());
    // The session's own password needs no second Argon2id run; the locks are still checked.
    const std::string password = packet[2].AsString();
    const TServerUser checked = CheckSignIn(
        pContext.Core.Pool(), pContext.Core.SignIns(),
        {user, password, pContext.Session.ClientAddress, pContext.Session.PasswordProof},
        pContext.Core.Settings());
    TConnectionPool::TLease lease = pContext.Core.Pool().Acquire();
    // The companies the user has now: access taken away since the sign-in is gone here too.
    TServerSession current = pContext.Session;
    current.User.Companies = checked.Companies;
    RequireCompany(TCallContext{pContext.Core, pContext.Token, current}, company);
    SQuery query(&lease.Db());
    query.SQL().SetText(
        "SELECT COD_PROG FROM GN_PROGR WHERE UPPER(RTRIM(COD_PROG)) = UPPER(:PSTCOD_PROG)");
    query.ParamByName("PSTCOD_PROG").SetAsString(program);
    query.Open();
    if (query.Eof()) throw Exception("el programa '" + program + "' no existe en GN_PROGR");
    const std::string masterProgram = Trim(query.Fields()[0].AsString());
    pContext.Core.Sessions().SetProgram(pContext.Token, static_cast<int16_t>(company),
                                        masterProgram);
    answer = Variant::ArrayOf({Variant(checked.Code), Variant(checked.Type),
                               Variant(static_cast<int32_t>(company)), Variant(masterProgram)});
  });
  if (!answer.IsEmpty()) pArgs[1] = answer;
  // The packet goes back by reference: never with the password in it.
  if (pArgs[0].IsArray() && pArgs[0].ArrayLength() > 2) pArgs[0][2] = Variant(std::string());
  return result;
}

}  // namespace velora
