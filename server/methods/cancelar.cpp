// Cancelar(guid, answer, message): stops the integration run of that GUID after its current
// record. Only the user who started the run may stop it. Result 0 when the run was told to
// stop; 1 with the reason when no such run goes on or it is another user's. A run of this server
// is told at once; a run of another server on the same database through its run row, which its
// server reads at the run's next checkpoint.
#include <velora/server/connection_pool.h>
#include <velora/integration/active_runs.h>
#include <velora/integration/run_registry.h>
#include <velora/server/method_table.h>

namespace velora {

Variant CancelarMethod(TCallContext& pContext, std::vector<Variant>& pArgs) {
  RequireArgCount("Cancelar", pArgs, 3);
  const std::string guid = pArgs[0].AsString();
  const std::string& user = pContext.Session.User.Code;
  return AnswerCode(pContext, pArgs, "Error en Cancelar: ", [&] {
    const auto notRunning = [&] {
      return Exception("no hay una ejecución en curso con el GUID " + guid);
    };
    const auto notYours = [&] { return Exception("la ejecución " + guid + " es de otro usuario"); };
    switch (ActiveRuns().Cancel(guid, user)) {
      case TActiveRuns::TCancelResult::Cancelled: return;
      case TActiveRuns::TCancelResult::NotYours: throw notYours();
      case TActiveRuns::TCancelResult::NotRunning: break;
    }
    TConnectionPool::TLease lease = pContext.Core.Pool().Acquire();
    switch (TRunRegistry(lease.Db()).RequestCancel(guid, user)) {
      case TRunRegistry::TCancelRequest::Recorded: return;
      case TRunRegistry::TCancelRequest::NotYours: throw notYours();
      case TRunRegistry::TCancelRequest::NotRunning: throw notRunning();
    }
  });
}

}  // namespace velora
