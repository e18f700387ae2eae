// Ejecuciones(request, answer, message): the caller's integration runs from the run registry
// (SV_CORRI), for the history that velora-run's "runs" and "show" print.
// Request, indexed from 0: company (32-bit), a run's GUID or "" for the latest runs, how many
// at most (1 to 200). Answer: one array per run, the latest first, each indexed from 0:
//   0 GUID, 1 state ("running", "succeeded", "failed", "cancelled"), 2 rows in all, 3 created,
//   4 already present, 5 failed, 6 start, 7 end (null while running), 8 exit text, 9 session
//   identifier, 10 creation type.
// Only the signed-in user's runs in a company they work in; a GUID of another user's run is
// answered as unknown. Result 0; 1 with the reason.
#include <velora/platform/text.h>
#include <velora/integration/run_registry.h>
#include <velora/server/method_table.h>

namespace velora {
namespace {

Variant RunArray(const TRunRow& pRow) {
  return Variant::ArrayOf({Variant(pRow.Guid), Variant(std::string(RunStatusText(pRow.Status))),
                           Variant(pRow.Counts.Total), Variant(pRow.Counts.Created),
                           Variant(pRow.Counts.AlreadyPresent), Variant(pRow.Counts.Failed),
                           Variant(pRow.Start), pRow.End ? Variant(*pRow.End) : Variant::Null(),
                           Variant(pRow.ExitText), Variant(pRow.SessionId),
                           Variant(pRow.CreationType)});
}

}  // namespace

Variant EjecucionesMethod(TCallContext& pContext, std::vector<Variant>& pArgs) {
  RequireArgCount("Ejecuciones", pArgs, 3);
  const Variant request = pArgs[0];
  Variant answer = Variant::ArrayOf({});
  const Variant result = AnswerCode(pContext, pArgs, "Error en Ejecuciones: ", [&] {
    if (!request.IsArray() || request.ArrayLength() != 3)
      throw Exception("la solicitud debe tener 3 elementos");
    const int64_t company = request[0].AsInt64();
    RequireCompany(pContext, company);
    const std::string guid = request[1].AsString();
    const int64_t limit = request[2].AsInt64();
    if (limit < 1 || limit > 200) throw Exception("el número de ejecuciones va de 1 a 200");
    const std::string& user = pContext.Session.User.Code;
    TConnectionPool::TLease lease = pContext.Core.Pool().Acquire();
    TRunRegistry registry(lease.Db());
    std::vector<Variant> runs;
    if (guid.empty()) {
      for (const TRunRow& row :
           registry.OfUser(static_cast<int16_t>(company), user, static_cast<int>(limit)))
        runs.push_back(RunArray(row));
    } else {
      const std::optional<TRunRow> row = registry.Find(guid);
      if (!row || row->Company != company || !SameText(row->User, user))
        throw Exception("no hay una ejecución suya con el GUID " + guid);
      runs.push_back(RunArray(*row));
    }
    answer = Variant::ArrayOf(std::move(runs));
  });
  pArgs[1] = answer;
  return result;
}

}  // namespace velora
