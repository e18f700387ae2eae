// procesar(packet, answer, message): the integration run of the input packet, indexed from 0:
// creation type (0 business partner, 1 employee), session identifier, the run's GUID
// ("{8-4-4-4-12}" in upper-case hexadecimal), the statement that selected the employees.
// The statement is read as the employee or the contract statement of the employee data module
// with its conditions, and the server's own statement built from it runs read-only under the
// company of the session (server/client_statements.h), counted first and read a part at a time
// (RunFetchRows), not bounded by the row limit of client packets; each row is created in the
// business system (TBusinessSystemSettings) unless it is there already, under the company and
// program of the session's ProgramLogin. Progress goes to GN_RGPRO, failures of rows to the
// error log under the session identifier, the run itself to SV_CORRI.
// Answer, indexed from 0: the run's log line, records in all, created, already present, failed,
// and the run's state ("succeeded", "failed", "cancelled"). Result: 0 when every row is in the
// business system; 1 when some rows failed, 2 when cancelled, 3 when the run could not be
// carried out; the message then says why ("" on success), and a run that could not be carried
// out also leaves its reason in the session's error log. A request that is no run at all
// answers 1 with the reason and does nothing.
#include <velora/data/squery.h>
#include <velora/protocol/call_client.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/platform/clock.h>
#include <velora/platform/text.h>
#include <velora/integration/active_runs.h>
#include <velora/integration/business_system.h>
#include <velora/integration/integration_run.h>
#include <velora/integration/selection_source.h>
#include <velora/server/client_statements.h>
#include <velora/server/method_table.h>

#include <malloc.h>

namespace velora {
namespace {

constexpr const char* kPrefix = "Error en procesar: ";

bool IsGuidText(const std::string& pStText) {
  if (pStText.size() != 38 || pStText.front() != '{' || pStText.back() != '}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    const char c = pStText[i];
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// A run ends with the memory it used given back to the system: its rows and records were
// freed, but the allocator keeps the pages of such a peak unless it is asked to trim them.
struct TTrimAfterRun {
  TTrimAfterRun() = default;
  TTrimAfterRun(const TTrimAfterRun&) = delete;
  TTrimAfterRun& operator=(const TTrimAfterRun&) = delete;
  ~TTrimAfterRun() { malloc_trim(0); }
};

// The reason of a run that could not be carried out goes to the session's error log too, so
// that the error list and the report show it, not only the answer. Best effort: a log that
// cannot be written leaves the reason in the answer alone.
void LogRunFailure(TCallContext& pContext, const TRunRequest& pRequest,
                   const std::string& pStReason) noexcept {
  try {
    TConnectionPool::TLease lease = pContext.Core.Pool().Acquire();
    TDtmGnLibre library;
    library.InicLog(pRequest.Program, pRequest.Company, pRequest.SessionId, lease.Db(),
                    pRequest.User, Now(), "", 0);
    library.GrabarLog(Variant(std::string("procesar")), pStReason);
  } catch (...) {
  }
}

}  // namespace

Variant ProcesarMethod(TCallContext& pContext, std::vector<Variant>& pArgs) {
  RequireArgCount("procesar", pArgs, 3);
  const Variant packet = pArgs[0];
  pArgs[1] = Variant::ArrayOf({});
  TRunRequest request;
  std::string statement;
  try {
    if (!packet.IsArray() || packet.ArrayLength() != 4) {
      throw Exception("el paquete de entrada debe tener 4 elementos");
    }
    // A whole number of an integer type: "0" as text or 0.5 is no creation type.
    const std::optional<int64_t> type =
        packet[0].IsInteger() ? packet[0].TryAsInt64() : std::nullopt;
    if (!type || (*type != 0 && *type != 1)) {
      throw Exception("el tipo de creación debe ser 0 (socio de negocio) o 1 (empleado)");
    }
    const std::optional<int64_t> session = packet[1].TryAsInt64();
    if (!session || *session < INT32_MIN || *session > INT32_MAX) {
      throw Exception("el identificador de sesión no es un entero de 32 bits");
    }
    request.Guid = packet[2].AsString();
    if (!IsGuidText(request.Guid)) throw Exception("el GUID de la ejecución no es válido");
    statement = packet[3].AsString();
    if (Trim(statement).empty()) throw Exception("falta la sentencia de los empleados");
    if (!pContext.Session.ProgramSignedIn) {
      throw Exception("la sesión no ha ingresado a un programa; llame primero a ProgramLogin");
    }
    request.Type = static_cast<TCreationType>(*type);
    request.SessionId = static_cast<int32_t>(*session);
    request.Company = pContext.Session.Company;
    request.User = pContext.Session.User.Code;
    request.Program = pContext.Session.Program;
  } catch (const std::exception& e) {
    pArgs[2] = Variant(std::string(kPrefix) + e.what());
    return Variant(int32_t{1});
  }

  const TTrimAfterRun trim;
  TRunOutcome outcome;
  try {
    const TOwnStatement selection = OwnStatementOf(pContext, statement, {}, true);
    const TActiveRuns::TEntry entry = ActiveRuns().Enter(request.Guid, request.User);
    if (pContext.Core.Settings().CancelWhenClientGone) {
      WhenCallClientGoes([guid = request.Guid] {
        ActiveRuns().CancelBecause(guid, "el cliente se desconectó");
      });
    }
    // The selection is counted first, so that the first progress shows the total, and then
    // read a part at a time while the rows are integrated, on this thread and within one
    // read-only transaction of the selection's connection.
    pContext.Core.Runner().Stream(
        selection.Sql, selection.Params,
        static_cast<std::size_t>(pContext.Core.Settings().RunFetchRows),
        [&](int64_t pInTotal, SQuery& pRows) {
          const std::unique_ptr<IBusinessSystem> target =
              OpenBusinessSystem(pContext.Core.Settings().BusinessSystem);
          TConnectionPool::TLease lease = pContext.Core.Pool().Acquire();
          TDtmGnLibre library;
          TIntegrationRun::TSettings settings;
          settings.CancelReason = [&entry] { return entry.CancelReason(); };
          settings.Lease = std::chrono::seconds(pContext.Core.Settings().RunLeaseSeconds);
          TPendingRunEnds& pending = pContext.Core.PendingRunEnds();
          settings.KeepEnd = [&pending](TRunEnd pEnd) { pending.Keep(std::move(pEnd)); };
          TIntegrationRun run(
              lease.Db(), *target, library, [] { return Now(); }, settings);
          TQuerySelection rows(pRows, pInTotal);
          outcome = run.Execute(request, rows, entry.Cancelled());
        });
  } catch (const std::exception& e) {
    // Nothing was integrated: the selection, the business system or the registry failed.
    const std::string reason =
        std::string(kPrefix) + pContext.Core.Settings().Database.Scrub(e.what());
    LogRunFailure(pContext, request, reason);
    pArgs[2] = Variant(reason);
    return Variant(int32_t{kRunAborted});
  }
  if (outcome.Result == kRunAborted) LogRunFailure(pContext, request, outcome.Message);
  pArgs[1] = Variant::ArrayOf(
      {Variant(outcome.LogText), Variant(outcome.Counts.Total), Variant(outcome.Counts.Created),
       Variant(outcome.Counts.AlreadyPresent), Variant(outcome.Counts.Failed),
       Variant(std::string(RunStatusText(outcome.Status)))});
  pArgs[2] = Variant(outcome.Message);
  return Variant(outcome.Result);
}

}  // namespace velora
