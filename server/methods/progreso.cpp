// Progreso(request, answer, message): the totals of a run from the process registry GN_RGPRO.
// Request: company (32-bit), session identifier (the run's RMT_IPRO), program code, user code.
// Answer, indexed from 0, from the run's latest row (most records processed, then latest time):
//   0 company, 1 session identifier, 2 records processed (NRO_REGI), 3 total records
//   (NUM_RGPR as integer), 4 code of the employee processed last (COD_EMPL, null without one),
//   5 that employee's name, 6 description of the step (DES_RGPR), 7 time of the row (FEC_RGPR,
//   null without one); and from the run registry (SV_CORRI), the latest run of the four: 8 rows
//   created, 9 rows already present, 10 rows that failed, 11 its state ("running",
//   "succeeded", "failed", "cancelled"; "" without a run).
// A run without rows answers 0 records of 0. Result 0; 1 with the reason when the request is
// malformed, names another user than the session's or the user may not work in the company.
#include <velora/data/squery.h>
#include <velora/platform/text.h>
#include <velora/integration/run_registry.h>
#include <velora/server/method_table.h>

namespace velora {

Variant ProgresoMethod(TCallContext& pContext, std::vector<Variant>& pArgs) {
  RequireArgCount("Progreso", pArgs, 3);
  const Variant request = pArgs[0];
  Variant answer;
  const Variant result = AnswerCode(pContext, pArgs, "Error en Progreso: ", [&] {
    if (!request.IsArray() || request.ArrayLength() != 4)
      throw Exception("la solicitud debe tener 4 elementos");
    const int64_t company = request[0].AsInt64();
    const int32_t session = request[1].AsInteger();
    // Another user's runs are theirs to follow.
    if (UpperCase(Trim(request[3].AsString())) != pContext.Session.User.Code)
      throw Exception("el usuario de la solicitud no es el de la sesión");
    RequireCompany(pContext, company);
    TConnectionPool::TLease lease = pContext.Core.Pool().Acquire();
    SQuery query(&lease.Db());
    query.SQL().SetText(
        "SELECT NRO_REGI, NUM_RGPR, COD_EMPL, NOM_EMPL, DES_RGPR, FEC_RGPR FROM GN_RGPRO"
        " WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_IPRO = :PIN_RMT_IPRO"
        " AND UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))"
        " AND UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA))"
        " ORDER BY NRO_REGI DESC, FEC_RGPR DESC");
    query.ParamByName("PSM_COD_EMPR").SetAsSmallInt(static_cast<int16_t>(company));
    query.ParamByName("PIN_RMT_IPRO").SetAsInteger(session);
    query.ParamByName("PST_COD_PROG").SetAsString(request[2].AsString());
    query.ParamByName("PST_COD_USUA").SetAsString(request[3].AsString());
    query.Open();
    std::vector<Variant> totals = {Variant(static_cast<int32_t>(company)),
                                   Variant(session),
                                   Variant(int32_t{0}),
                                   Variant(int32_t{0}),
                                   Variant::Null(),
                                   Variant(std::string()),
                                   Variant(std::string()),
                                   Variant::Null()};
    if (!query.Eof()) {
      const auto value = [&](const char* pStName) { return query.FieldByName(pStName).Value(); };
      const auto whole = [&](const char* pStName) {
        const Variant v = value(pStName);
        return v.IsEmptyOrNull() ? Variant(int32_t{0})
                                 : Variant(static_cast<int32_t>(v.AsDouble()));
      };
      totals[2] = whole("NRO_REGI");
      totals[3] = whole("NUM_RGPR");
      totals[4] = value("COD_EMPL").IsEmptyOrNull() ? Variant::Null()
                                                    : Variant(value("COD_EMPL").AsDouble());
      totals[5] = Variant(Trim(value("NOM_EMPL").AsString()));
      totals[6] = Variant(Trim(value("DES_RGPR").AsString()));
      totals[7] = value("FEC_RGPR");
    }
    totals.insert(totals.end(), {Variant(int32_t{0}), Variant(int32_t{0}), Variant(int32_t{0}),
                                 Variant(std::string())});
    if (const auto run = TRunRegistry(lease.Db()).Latest(static_cast<int16_t>(company), session,
                                                         request[3].AsString(),
                                                         request[2].AsString())) {
      totals[8] = Variant(run->Counts.Created);
      totals[9] = Variant(run->Counts.AlreadyPresent);
      totals[10] = Variant(run->Counts.Failed);
      totals[11] = Variant(std::string(RunStatusText(run->Status)));
    }
    answer = Variant::ArrayOf(std::move(totals));
  });
  pArgs[1] = answer.IsEmpty() ? Variant::ArrayOf({}) : answer;
  return result;
}

}  // namespace velora
