/*
 * Takes the selected rows one by one to the business system, as employees or partners, and keeps
 * the run row, the progress row and the error log in step with what was stored there. Execute
 * registers the run, then checks, creates and tallies the rows as pending; a timed checkpoint
 * commits the target and turns pending counts into durable ones. A row's failure is logged and the
 * loop goes on, while repeated transient errors or an unexpected exception end it. Afterwards the
 * cached log is sent, the result is derived from the durable counts, and the run row is closed
 * last.
 */
#include <velora/platform/text.h>
#include <velora/server/integration/integration_run.h>
#include <velora/server/integration/progress_registry.h>

#include <utility>

namespace velora {
namespace {

using TClock = std::chrono::steady_clock;

// Any type other than Empleado counts as a partner here and in IntegrateRow, so a new type has to
// be added in both.
std::string Describe(TCreationType pType) {
  return pType == TCreationType::Empleado ? "Creando empleados" : "Creando socios de negocio";
}

// An empty list gives an empty text, which TRowResult takes for success, so a rejected row must
// bring at least one problem. Problems A and B give "A; B".
std::string JoinProblems(const std::vector<std::string>& pProblems) {
  std::string text;
  for (const std::string& problem : pProblems) {
    if (!text.empty()) text += "; ";
    text += problem;
  }
  return text;
}

// Missing, null and empty columns become empty text; the outer Trim drops the blank left over when
// one of the two parts has nothing.
std::string PersonName(const TSelectionRow& pRow) {
  auto text = [&](const char* pStColumn) {
    auto it = pRow.find(std::string_view(pStColumn));
    return it == pRow.end() || it->second.IsEmptyOrNull() ? std::string()
                                                          : Trim(it->second.AsString());
  };
  return Trim(text("NOM_EMPL") + " " + text("APE_EMPL"));
}

// Feeds the progress row, where 0 stands for a missing or non-numeric code; log entries get their
// code as text instead.
double PersonCode(const TSelectionRow& pRow) {
  auto it = pRow.find(std::string_view("COD_EMPL"));
  if (it == pRow.end() || !it->second.IsNumeric()) return 0;
  return it->second.AsDouble();
}

// Outcome has a meaning only while Failure is empty; a rejected row leaves it at its default.
struct TRowResult {
  std::string Code;
  std::string Failure;  // "" when the row is in the business system
  TCreateOutcome Outcome = TCreateOutcome::Created;
};

// Checks one row and creates it; the target's failures propagate.
template <typename TRecord, typename TCreate>
TRowResult CheckAndCreate(TChecked<TRecord> pChecked, TCreate pCreate) {
  if (auto* problems = std::get_if<TRowProblems>(&pChecked)) {
    return {problems->Code, JoinProblems(problems->Problems)};
  }
  const TRecord& record = std::get<TRecord>(pChecked);
  return {record.Code, {}, pCreate(record)};
}

TRowResult IntegrateRow(TCreationType pType, const TSelectionRow& pRow, IBusinessSystem& pTarget) {
  if (pType == TCreationType::Empleado) {
    return CheckAndCreate(EmployeeFromRow(pRow), [&](const TEmployeeHire& pHire) {
      return pTarget.CreateEmployee(pHire);
    });
  }
  return CheckAndCreate(PartnerFromRow(pRow), [&](const TBusinessPartner& pPartner) {
    return pTarget.CreatePartner(pPartner);
  });
}

// Counts of the rows the target has made durable, and of those it has answered since.
struct TTally {
  TRunCounts Durable;
  TRunCounts Pending;
  // Total is left alone because Execute sets it once in Durable. Clearing Pending makes a second
  // call add nothing, which matters when a checkpoint fails after its commit and the handler in
  // Execute commits again.
  void Commit() {
    Durable.Created += Pending.Created;
    Durable.AlreadyPresent += Pending.AlreadyPresent;
    Durable.Failed += Pending.Failed;
    Pending = TRunCounts{};
  }
};

}  // namespace

TIntegrationRun::TIntegrationRun(SDatabase& pSuite, IBusinessSystem& pTarget, TDtmGnLibre& pLibrary,
                                 std::function<TDateTime()> pNow, TSettings pSettings)
    : FSuite(pSuite),
      FTarget(pTarget),
      FLibrary(pLibrary),
      FNow(std::move(pNow)),
      FSettings(pSettings) {}

TRunOutcome TIntegrationRun::Execute(const TRunRequest& pRequest,
                                     const std::vector<TSelectionRow>& pRows,
                                     const std::atomic<bool>& pCancel) {
  const TDateTime start = FNow();
  TRunRegistry registry(FSuite);
  TRunRow row;
  row.Guid = pRequest.Guid;
  row.Company = pRequest.Company;
  row.SessionId = pRequest.SessionId;
  row.User = pRequest.User;
  row.Program = pRequest.Program;
  row.CreationType = static_cast<int32_t>(pRequest.Type);
  row.Counts.Total = static_cast<int32_t>(pRows.size());
  row.Start = start;
  // Stays outside the try: if the row cannot be inserted, as with a GUID already registered, the
  // exception reaches the caller before the target is touched.
  registry.Start(row);

  TRunOutcome outcome;
  TTally tally;
  tally.Durable.Total = row.Counts.Total;
  const std::string step = Describe(pRequest.Type);
  double lastCode = 0;
  std::string lastName;
  try {
    // Inside the try, so that a failure to set up progress or the log still closes the run row as
    // failed.
    TProgressRegistry progress(
        FSuite, {pRequest.Company, pRequest.SessionId, pRequest.User, pRequest.Program});
    progress.Begin(row.Counts.Total, step, start);
    FLibrary.InicLogCache(pRequest.Program, pRequest.Company, pRequest.SessionId, FSuite,
                          pRequest.User, start, "", 0);
    auto checkpoint = [&](const std::string& pStStep) {
      // The target commits before the tally moves. With 40 rows durable and 10 pending, a commit
      // that raises leaves 40 to report; one that succeeds gives 50.
      FTarget.Commit();
      tally.Commit();
      progress.Update(tally.Durable.Done(), lastCode, lastName, pStStep, FNow());
    };

    auto lastWrite = TClock::now();
    int transientInARow = 0;
    for (const TSelectionRow& selected : pRows) {
      // Looked at between rows only, so a row is not cut off halfway; the rows done before it are
      // committed by the final checkpoint.
      if (pCancel.load()) {
        outcome.Status = TRunStatus::Cancelled;
        break;
      }
      lastCode = PersonCode(selected);
      lastName = PersonName(selected);
      std::string code;
      std::string failure;
      // Only the business system's own errors are held to one row; another exception ends the
      // whole run through the outer handler.
      try {
        const TRowResult result = IntegrateRow(pRequest.Type, selected, FTarget);
        code = result.Code;
        failure = result.Failure;
        if (failure.empty()) {
          (result.Outcome == TCreateOutcome::Created ? tally.Pending.Created
                                                     : tally.Pending.AlreadyPresent)++;
          transientInARow = 0;
        }
      } catch (const EBusinessSystemError& e) {
        auto found = selected.find(std::string_view("COD_EMPL"));
        code = EmployeeCodeText(found == selected.end() ? Variant::Null() : found->second);
        failure = e.what();
        // Only a transient error raises the counter, and only a row the target accepted resets it.
        // With a limit of 3, the sequence transient, check problem, transient, transient stops at
        // the fourth row. That row is logged and counted here because the throw goes to the outer
        // handler and skips the code below.
        if (e.Transient() && ++transientInARow >= FSettings.MaxTransientInARow) {
          FLibrary.GrabarLog(Variant(code), failure);
          ++tally.Pending.Failed;
          throw EBusinessSystemError(
              "El sistema de negocio no responde (" + FTarget.Describe() + "): " + failure, true);
        }
      }
      if (!failure.empty()) {
        FLibrary.GrabarLog(Variant(code), failure);
        ++tally.Pending.Failed;
      }
      if (TClock::now() - lastWrite >= FSettings.ProgressEvery) {
        checkpoint(step);
        // Read again after the checkpoint, so the time a slow commit takes does not count towards
        // the next interval.
        lastWrite = TClock::now();
      }
    }
    // Runs for an empty selection too, and commits what was answered since the last timed
    // checkpoint.
    checkpoint(outcome.Status == TRunStatus::Cancelled ? "Cancelado" : "Terminado");
  } catch (const std::exception& e) {
    // Not only the suite's own errors: a run that escaped here would stay "running", keep its
    // log rows cached and be answered as if nothing had been integrated.
    outcome.Status = TRunStatus::Failed;
    outcome.Message = std::string("Error en la integración: ") + e.what();
    // What the business system did create stays, and counts, when it can still be stored.
    try {
      FTarget.Commit();
      tally.Commit();
    } catch (const std::exception&) {
    }
  }
  // Whatever happened, the log rows that are still cached are sent.
  FLibrary.AplicarLogCache();

  const TRunCounts& counts = tally.Durable;
  outcome.Counts = counts;
  if (outcome.Status == TRunStatus::Failed) {
    // An aborted or cancelled run keeps that result even if some rows failed; failed rows decide
    // only when the loop reached its end.
    outcome.Result = kRunAborted;
  } else if (outcome.Status == TRunStatus::Cancelled) {
    outcome.Result = kRunCancelled;
    const std::string reason = FSettings.CancelReason ? FSettings.CancelReason() : "";
    outcome.Message = "Integración cancelada" + (reason.empty() ? "" : " (" + reason + ")") + ": " +
                      std::to_string(counts.Done()) + " de " + std::to_string(counts.Total) +
                      " registros procesados.";
  } else if (counts.Failed > 0) {
    outcome.Status = TRunStatus::Failed;
    outcome.Result = kRunRowsFailed;
    outcome.Message = std::to_string(counts.Failed) + " de " + std::to_string(counts.Total) +
                      " registros no se pudieron integrar; vea el log de errores.";
  }
  if (FLibrary.LogCachePendientes() > 0) {
    if (outcome.Result == kRunSucceeded) outcome.Result = kRunRowsFailed;
    if (!outcome.Message.empty()) outcome.Message += " ";
    outcome.Message +=
        std::to_string(FLibrary.LogCachePendientes()) +
        " errores no se pudieron registrar en el log: " + FLibrary.LogCacheUltimoError();
  }

  const TDateTime end = FNow();
  // The "interrumpida" mark depends on Result, not Status, because a complete run with failed rows
  // also has the status Failed.
  outcome.LogText = "Integración " + pRequest.Guid + ": " + std::to_string(counts.Total) +
                    " registros, " + std::to_string(counts.Created) + " creados, " +
                    std::to_string(counts.AlreadyPresent) + " ya existentes, " +
                    std::to_string(counts.Failed) + " con errores; tiempo " +
                    FLibrary.TimeEllapsed(start, end) +
                    (outcome.Status == TRunStatus::Cancelled ? " (cancelada)" : "") +
                    (outcome.Result == kRunAborted ? " (interrumpida)" : "");
  try {
    registry.Finish(pRequest.Guid, outcome.Status, counts, end,
                    outcome.Message.empty() ? outcome.LogText : outcome.Message);
  } catch (const Exception& e) {
    // The run row stays "running" and the next server start marks it failed; the caller still
    // learns what was done.
    if (!outcome.Message.empty()) outcome.Message += " ";
    outcome.Message += std::string("No se pudo registrar el fin de la ejecución: ") + e.what();
    if (outcome.Result == kRunSucceeded) outcome.Result = kRunAborted;
  }
  return outcome;
}

}  // namespace velora
