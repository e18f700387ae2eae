// Cancelar(guid, answer, message): stops the integration run of that GUID after its current
// record. Only the user who started the run may stop it. Result 0 when the run was told to
// stop; 1 with the reason when no such run goes on here or it is another user's.
#include <velora/integration/active_runs.h>
#include <velora/server/method_table.h>

namespace velora {

Variant CancelarMethod(TCallContext& pContext, std::vector<Variant>& pArgs) {
  RequireArgCount("Cancelar", pArgs, 3);
  const std::string guid = pArgs[0].AsString();
  return AnswerCode(pContext, pArgs, "Error en Cancelar: ", [&] {
    switch (ActiveRuns().Cancel(guid, pContext.Session.User.Code)) {
      case TActiveRuns::TCancelResult::Cancelled: return;
      case TActiveRuns::TCancelResult::NotRunning:
        throw Exception("no hay una ejecución en curso con el GUID " + guid);
      case TActiveRuns::TCancelResult::NotYours:
        throw Exception("la ejecución " + guid + " es de otro usuario");
    }
  });
}

}  // namespace velora
