#include <velora/integration/integration_run.h>
#include <velora/integration/progress_registry.h>
#include <velora/integration/row_preparer.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <variant>

namespace velora {
namespace {

using TClock = std::chrono::steady_clock;

std::string Describe(TCreationType pType) {
  return pType == TCreationType::Empleado ? "Creando empleados" : "Creando socios de negocio";
}

std::string JoinProblems(const std::vector<std::string>& pProblems) {
  std::string text;
  for (const std::string& problem : pProblems) {
    if (!text.empty()) text += "; ";
    text += problem;
  }
  return text;
}

// The most records handed to the target in one call: a target that takes them together (the
// embedded store, under one hold of its lock) interleaves with other runs call by call.
constexpr std::size_t kRecordsAtOnce = 256;

// A row the target has answered but not yet made durable; kept for as long as its group may
// have to be sent again.
struct TGroupRow {
  TPreparedRow Row;
  TCreateOutcome Outcome = TCreateOutcome::Created;
};

// Why the target lost the open group, and how many of its creates, from the first, it stored.
struct TGroupLoss {
  std::string Reason;
  std::size_t Kept = 0;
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
  TRowsSelection rows(pRows);
  return Execute(pRequest, rows, pCancel);
}

TRunOutcome TIntegrationRun::Execute(const TRunRequest& pRequest, ISelectionSource& pRows,
                                     const std::atomic<bool>& pCancel) {
  const TDateTime start = FNow();
  TRunRegistry registry(FSuite, FSettings.Lease);
  TRunRow row;
  row.Guid = pRequest.Guid;
  row.Company = pRequest.Company;
  row.SessionId = pRequest.SessionId;
  row.User = pRequest.User;
  row.Program = pRequest.Program;
  row.CreationType = static_cast<int32_t>(pRequest.Type);
  row.Counts.Total = static_cast<int32_t>(std::min<int64_t>(pRows.Total(), INT32_MAX));
  row.Start = start;
  registry.Start(row);

  TRunOutcome outcome;
  TRunCounts counts;
  counts.Total = row.Counts.Total;
  const std::string step = Describe(pRequest.Type);
  double lastCode = 0;
  std::string lastName;
  // The rows of the open group: they count only once the target's Commit has stored them.
  std::vector<TGroupRow> group;
  int transientInARow = 0;

  auto fail = [&](const std::string& pStCode, const std::string& pStFailure) {
    FLibrary.GrabarLog(Variant(pStCode), pStFailure);
    ++counts.Failed;
  };
  // The last row reached, for the progress row.
  auto note = [&](const TPreparedRow& pRow) {
    lastCode = pRow.PersonCode;
    lastName = pRow.PersonName;
  };
  // A row the target answered: into the open group (moved there), or counted present.
  auto accept = [&](TPreparedRow& pRow, TCreateOutcome pOutcome) {
    transientInARow = 0;
    // A person found present stays so whatever becomes of the group, unless a create of this
    // same group is what made it present.
    const bool dependsOnGroup =
        pOutcome == TCreateOutcome::Created ||
        std::any_of(group.begin(), group.end(),
                    [&](const TGroupRow& pOther) { return pOther.Row.Code == pRow.Code; });
    if (dependsOnGroup) {
      group.push_back({std::move(pRow), pOutcome});
    } else {
      ++counts.AlreadyPresent;
    }
  };
  // A row the target refused is logged, unless the group went with it: then the loss is
  // answered and the row left as it was, neither logged nor counted.
  auto refuse = [&](TPreparedRow& pRow,
                    const EBusinessSystemError& pError) -> std::optional<TGroupLoss> {
    if (pError.GroupLost()) return TGroupLoss{pError.what(), pError.Kept()};
    fail(pRow.Code, pError.what());
    // A business system silent past its deadline is not waited for row after row.
    if (dynamic_cast<const EBusinessSystemSilent*>(&pError) != nullptr) {
      throw EBusinessSystemError(std::string(pError.what()), true);
    }
    if (pError.Transient() && ++transientInARow >= FSettings.MaxTransientInARow) {
      throw EBusinessSystemError(
          "El sistema de negocio no responde (" + FTarget.Describe() + "): " + pError.what(), true);
    }
    return std::nullopt;
  };
  std::vector<const TBusinessPartner*> partners;
  std::vector<const TEmployeeHire*> hires;
  std::vector<TCreateOutcome> answers;
  // Integrates the rows from the first of pRows on, as many as the target takes at once: a row
  // whose checks failed alone (logged), else the records up to the next such row. Answers how
  // many rows it took and, when the group was lost with the last of them, the loss.
  auto integrate = [&](std::span<TPreparedRow> pRows)
      -> std::pair<std::size_t, std::optional<TGroupLoss>> {
    TPreparedRow& first = pRows.front();
    if (const auto* problems = std::get_if<TRowProblems>(&first.Checked)) {
      note(first);
      fail(first.Code, JoinProblems(problems->Problems));
      return {1, std::nullopt};
    }
    std::size_t records = 1;
    while (records < pRows.size() && records < kRecordsAtOnce &&
           !std::holds_alternative<TRowProblems>(pRows[records].Checked)) {
      ++records;
    }
    answers.clear();
    try {
      if (std::holds_alternative<TEmployeeHire>(first.Checked)) {
        hires.clear();
        for (const TPreparedRow& row : pRows.first(records))
          hires.push_back(&std::get<TEmployeeHire>(row.Checked));
        FTarget.CreateEmployees(hires, answers);
      } else {
        partners.clear();
        for (const TPreparedRow& row : pRows.first(records))
          partners.push_back(&std::get<TBusinessPartner>(row.Checked));
        FTarget.CreatePartners(partners, answers);
      }
    } catch (const EBusinessSystemError& e) {
      const std::size_t answered = answers.size();
      note(pRows[answered]);
      for (std::size_t i = 0; i < answered; ++i) accept(pRows[i], answers[i]);
      return {answered + 1, refuse(pRows[answered], e)};
    }
    if (answers.empty() || answers.size() > records) {
      throw std::logic_error("el sistema de negocio contestó " + std::to_string(answers.size()) +
                             " de " + std::to_string(records) + " registros");
    }
    note(pRows[answers.size() - 1]);
    for (std::size_t i = 0; i < answers.size(); ++i) accept(pRows[i], answers[i]);
    return {answers.size(), std::nullopt};
  };
  // Counts the rows of the group up to its pInKept-th create, which the target has stored (the
  // rows found present in between depend on creates before them).
  auto settle = [&](std::size_t pInKept) {
    std::size_t end = 0;
    for (std::size_t created = 0; end < group.size(); ++end) {
      if (group[end].Outcome != TCreateOutcome::Created) continue;
      if (created++ == pInKept) break;
    }
    for (std::size_t i = 0; i < end; ++i) {
      (group[i].Outcome == TCreateOutcome::Created ? counts.Created : counts.AlreadyPresent)++;
    }
    group.erase(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(end));
  };
  // Commits the open group and counts it; answers the loss when the target could not store it
  // (the rows it lost then stay in the group, not counted).
  auto commitGroup = [&]() -> std::optional<TGroupLoss> {
    try {
      FTarget.Commit();
    } catch (const EBusinessSystemError& e) {
      settle(e.GroupLost() ? e.Kept() : 0);
      return TGroupLoss{e.what(), 0};
    } catch (const std::exception& e) {
      return TGroupLoss{e.what(), 0};
    }
    settle(group.size());  // no more creates than rows: all of them
    return std::nullopt;
  };
  // Rows that the target will not store: each is logged failed with the reason.
  auto failAll = [&](const std::vector<TGroupRow>& pRowsLost, const std::string& pStReason) {
    for (const TGroupRow& lost : pRowsLost) {
      fail(lost.Row.Code, "No se guardó en el sistema de negocio: " + pStReason);
    }
  };
  // The rows of a group the target lost are tried once more, in a group of their own. When
  // that is lost too, the store keeps nothing more: they are logged failed and the run ends.
  // pRowsLost is the group as it was; its first Kept creates are stored all the same.
  auto recover = [&](std::vector<TGroupRow> pRowsLost, const TGroupLoss& pLoss) {
    group = std::move(pRowsLost);
    settle(pLoss.Kept);
    pRowsLost = std::move(group);
    group.clear();
    std::optional<TGroupLoss> lost;
    std::size_t next = 0;
    while (!lost && next < pRowsLost.size()) {
      lost = integrate(std::span(&pRowsLost[next++].Row, 1)).second;
    }
    if (lost) {
      settle(lost->Kept);
      group.insert(group.end(),
                   std::make_move_iterator(pRowsLost.begin() + static_cast<std::ptrdiff_t>(next - 1)),
                   std::make_move_iterator(pRowsLost.end()));
    } else {
      lost = commitGroup();
    }
    if (!lost) return;
    const std::vector<TGroupRow> unsettled = std::move(group);
    group.clear();
    failAll(unsettled, lost->Reason);
    throw EBusinessSystemError("El sistema de negocio no puede guardar más (" + FTarget.Describe() +
                                   "): " + pLoss.Reason + "; " + lost->Reason,
                               false);
  };
  auto commitOrRecover = [&] {
    if (auto lost = commitGroup()) recover(group, *lost);
  };

  std::optional<TProgressRegistry> progress;
  // A progress write that fails does not stop the run: the next checkpoint writes it again, and
  // the last one is tried until it goes through.
  std::string progressFailure;
  bool progressBegun = false;
  // A cancel asked through another server reaches this run by its row.
  bool cancelAsked = false;
  auto writeProgress = [&](const std::string& pStStep) {
    if (!progress) return;
    try {
      if (!progressBegun) {
        progress->Begin(row.Counts.Total, step, start);
        progressBegun = true;
      }
      progress->Update(counts.Done(), lastCode, lastName, pStStep, FNow());
      if (registry.Checkpoint(pRequest.Guid, counts, FNow())) cancelAsked = true;
      progressFailure.clear();
    } catch (const std::exception& e) {
      progressFailure = e.what();
    }
  };
  try {
    FTarget.StartRun(pRequest.Guid);
    progress.emplace(FSuite, TProgressKey{pRequest.Company, pRequest.SessionId, pRequest.User,
                                          pRequest.Program});
    writeProgress(step);
    FLibrary.InicLogCache(pRequest.Program, pRequest.Company, pRequest.SessionId, FSuite,
                          pRequest.User, start, "", 0);
    auto checkpoint = [&](const std::string& pStStep) {
      commitOrRecover();
      writeProgress(pStStep);
    };

    TRowPreparer prepared(pRequest.Type, pRows);
    std::span<TPreparedRow> batch;
    auto lastWrite = TClock::now();
    for (;;) {
      if (pCancel.load() || cancelAsked) {
        outcome.Status = TRunStatus::Cancelled;
        break;
      }
      if (batch.empty() && (batch = prepared.NextBatch()).empty()) break;
      auto [taken, lost] = integrate(batch);
      if (lost) {
        std::vector<TGroupRow> again = group;
        again.push_back({std::move(batch[taken - 1]), TCreateOutcome::Created});
        recover(std::move(again), *lost);
      }
      batch = batch.subspan(taken);
      if (TClock::now() - lastWrite >= FSettings.ProgressEvery) {
        checkpoint(step);
        lastWrite = TClock::now();
      } else if (group.size() >= FSettings.MaxGroupRows) {
        commitOrRecover();
      }
    }
    checkpoint(outcome.Status == TRunStatus::Cancelled ? "Cancelado" : "Terminado");
  } catch (const std::exception& e) {
    // Not only the suite's own errors: a run that escaped here would stay "running", keep its
    // log rows cached and be answered as if nothing had been integrated.
    outcome.Status = TRunStatus::Failed;
    outcome.Message = std::string("Error en la integración: ") + e.what();
    // What the business system did create stays, and counts, when it can still be stored;
    // what it cannot store is reported failed.
    try {
      if (auto lost = commitGroup()) {
        const std::vector<TGroupRow> unsettled = std::move(group);
        group.clear();
        failAll(unsettled, lost->Reason);
      }
    } catch (const std::exception&) {
    }
  }
  // Whatever happened, the progress row shows what was done, and the log rows that are still
  // cached are sent.
  for (int attempt = 1; attempt <= FSettings.EndWriteTries; ++attempt) {
    if (attempt > 1) FSettings.Pause(FSettings.EndWritePause);
    if (attempt > 1 || outcome.Status == TRunStatus::Failed) {
      writeProgress(outcome.Status == TRunStatus::Failed      ? "Interrumpido"
                    : outcome.Status == TRunStatus::Cancelled ? "Cancelado"
                                                              : "Terminado");
    }
    FLibrary.AplicarLogCache();
    if (progressFailure.empty() && FLibrary.LogCachePendientes() == 0) break;
  }

  outcome.Counts = counts;
  if (outcome.Status == TRunStatus::Failed) {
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
  outcome.LogText = "Integración " + pRequest.Guid + ": " + std::to_string(counts.Total) +
                    " registros, " + std::to_string(counts.Created) + " creados, " +
                    std::to_string(counts.AlreadyPresent) + " ya existentes, " +
                    std::to_string(counts.Failed) + " con errores; tiempo " +
                    FLibrary.TimeEllapsed(start, end) +
                    (outcome.Status == TRunStatus::Cancelled ? " (cancelada)" : "") +
                    (outcome.Result == kRunAborted ? " (interrumpida)" : "");
  if (!progressFailure.empty()) {
    if (!outcome.Message.empty()) outcome.Message += " ";
    outcome.Message += "No se pudo registrar el avance: " + progressFailure;
  }
  std::string finishFailure;
  for (int attempt = 1; attempt <= FSettings.EndWriteTries; ++attempt) {
    if (attempt > 1) FSettings.Pause(FSettings.EndWritePause);
    try {
      registry.Finish(pRequest.Guid, outcome.Status, counts, end,
                      outcome.Message.empty() ? outcome.LogText : outcome.Message);
      finishFailure.clear();
      break;
    } catch (const std::exception& e) {
      finishFailure = e.what();
    }
  }
  if (!finishFailure.empty()) {
    // The run row keeps the counts of its last checkpoint until the kept end is written, or,
    // without a keeper, until its lease lapses and a sweep marks it failed. The caller still
    // learns what was done.
    const std::string exitText = outcome.Message.empty() ? outcome.LogText : outcome.Message;
    if (!outcome.Message.empty()) outcome.Message += " ";
    outcome.Message += "No se pudo registrar el fin de la ejecución: " + finishFailure;
    if (FSettings.KeepEnd) {
      FSettings.KeepEnd({pRequest.Guid, outcome.Status, counts, end, exitText});
      outcome.Message += " (se registrará cuando la base de datos responda)";
    }
    if (outcome.Result == kRunSucceeded) outcome.Result = kRunAborted;
  }
  return outcome;
}

}  // namespace velora
