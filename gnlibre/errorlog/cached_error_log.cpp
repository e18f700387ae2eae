#include "gnlibre/errorlog/cached_error_log.h"

#include <exception>
#include <optional>
#include <vector>

#include "data/sdatabase.h"
#include "gnlibre/errorlog/log_statements.h"
#include "platform/exceptions.h"

namespace velora {

namespace {

constexpr const char* kBatchSavepoint = "VELORA_LOG_CACHE";
constexpr const char* kRowSavepoint = "VELORA_LOG_FILA";

void SetSql(SQuery& pQuery, const TSqlLines& pLines) {
  pQuery.Close();
  pQuery.SQL().Clear();
  for (const std::string& line : pLines) pQuery.SQL().Add(line);
}

// The flush's own unit of work: a transaction when the connection has none, else a savepoint
// of the caller's transaction. Undone by the destructor unless Finish ran; never throws there.
class TFlushScope {
 public:
  explicit TFlushScope(SDatabase& pDatabase) : FDatabase(pDatabase) {
    if (FDatabase.InTransaction()) {
      FSavepoint.emplace(FDatabase, kBatchSavepoint);
    } else {
      FTransaction.emplace(FDatabase);
    }
  }
  void Finish() {
    if (FSavepoint) {
      FSavepoint->Release();
    } else {
      FTransaction->Commit();
    }
  }

 private:
  SDatabase& FDatabase;
  std::optional<SSavepointGuard> FSavepoint;
  std::optional<STransactionGuard> FTransaction;
};

}  // namespace

TCachedErrorLog::TCachedErrorLog() {
  FCacheQuery.SetName("QryInsGnDlogeCache");
  FInsert.SetName("QryInsGnDlogeCacheIns");
  SetSql(FCacheQuery, GnDlogeCacheSelectSql());
}

void TCachedErrorLog::SetConnection(SDatabase* pDatabase) {
  if (FDatabase == pDatabase) return;
  if (FDatabase != nullptr) Flush();
  FDatabase = pDatabase;
  FCacheQuery.SetConnection(pDatabase);
  FInsert.SetConnection(pDatabase);
  FInsert.SQL().Clear();
}

void TCachedErrorLog::OpenCache() {
  if (FCacheQuery.Active()) return;
  if (FDatabase == nullptr) throw EDatabaseError("Error al abrir el cache del log: sin conexión");
  // Reads no row: it checks that GN_DLOGE has the columns the cache writes.
  FCacheQuery.Open();
  const std::string& driver = FDatabase->DriverName();
  FBoCarriesRmtErro = InsertCarriesRmtErro(driver);
  SetSql(FInsert, GnDlogeInsertSql(driver));
}

void TCachedErrorLog::Add(TLogRow pRow) {
  OpenCache();
  FPending.push_back(std::move(pRow));
  if (FPending.size() >= kFlushThreshold) Flush();
}

bool TCachedErrorLog::InsertRow(const TLogRow& pRow) {
  FInsert.ParamByName("PST_ACT_USUA").SetAsString(pRow.ActUsua);
  FInsert.ParamByName("PDT_ACT_HORA").SetAsDateTime(pRow.ActHora);
  FInsert.ParamByName("PST_ACT_ESTA").SetAsString("A");
  FInsert.ParamByName("PSM_COD_EMPR").SetAsSmallInt(pRow.CodEmpr);
  FInsert.ParamByName("PIN_RMT_LOGP").SetAsInteger(pRow.RmtLogp);
  FInsert.ParamByName("PST_COD_USUA").SetAsString(pRow.CodUsua);
  FInsert.ParamByName("PST_COD_PROG").SetAsString(pRow.CodProg);
  FInsert.ParamByName("PDT_FEC_PROC").SetAsDateTime(pRow.FecProc);
  if (FBoCarriesRmtErro) FInsert.ParamByName("PIN_RMT_ERRO").SetAsInteger(0);
  FInsert.ParamByName("PIN_RMT_THRD").SetAsInteger(pRow.RmtThrd);
  FInsert.ParamByName("PST_TXT_ERRO").SetAsString(pRow.TxtErro);
  try {
    FInsert.ExecSQL();
    return true;
  } catch (const Exception& e) {
    if (FLastFlushError.empty()) FLastFlushError = e.Message();
    return false;
  }
}

void TCachedErrorLog::Flush() noexcept {
  if (FPending.empty() || FDatabase == nullptr) return;
  FLastFlushError.clear();
  try {
    SDatabase& db = *FDatabase;
    // Fast path: every row in one unit of work, one prepared insert.
    {
      TFlushScope scope(db);
      bool boAllStored = true;
      for (const TLogRow& row : FPending) {
        if (!InsertRow(row)) {
          boAllStored = false;
          break;
        }
      }
      if (boAllStored) {
        scope.Finish();
        FPending.clear();
        return;
      }
    }
    // A row failed and the batch was undone: again, each row under a savepoint of its own, so
    // the good rows are stored and exactly the failing ones stay pending.
    std::vector<bool> stored(FPending.size(), false);
    {
      TFlushScope scope(db);
      for (std::size_t i = 0; i < FPending.size(); ++i) {
        SSavepointGuard row(db, kRowSavepoint);
        if (InsertRow(FPending[i])) {
          row.Release();
          stored[i] = true;
        } else {
          row.Rollback();
        }
      }
      // Nothing counts as stored before the commit has succeeded.
      scope.Finish();
    }
    std::vector<TLogRow> failed;
    for (std::size_t i = 0; i < FPending.size(); ++i) {
      if (!stored[i]) failed.push_back(std::move(FPending[i]));
    }
    FPending = std::move(failed);
  } catch (const std::exception& e) {
    // The scope's guard has undone the unit of work; every row stays pending.
    FLastFlushError = e.what();
  }
}

}  // namespace velora
