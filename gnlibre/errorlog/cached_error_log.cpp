#include <velora/gnlibre/errorlog/cached_error_log.h>

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/data/sql_params.h>
#include <velora/gnlibre/errorlog/log_statements.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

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

// The columns of GN_DLOGE that the insert binds, by parameter name.
enum class TInsertColumn {
  ActUsua,
  ActHora,
  ActEsta,
  CodEmpr,
  RmtLogp,
  CodUsua,
  CodProg,
  FecProc,
  RmtErro,
  RmtThrd,
  TxtErro
};

TInsertColumn ColumnOfParam(const std::string& pStName) {
  static constexpr std::pair<const char*, TInsertColumn> kParams[] = {
      {"PST_ACT_USUA", TInsertColumn::ActUsua}, {"PDT_ACT_HORA", TInsertColumn::ActHora},
      {"PST_ACT_ESTA", TInsertColumn::ActEsta}, {"PSM_COD_EMPR", TInsertColumn::CodEmpr},
      {"PIN_RMT_LOGP", TInsertColumn::RmtLogp}, {"PST_COD_USUA", TInsertColumn::CodUsua},
      {"PST_COD_PROG", TInsertColumn::CodProg}, {"PDT_FEC_PROC", TInsertColumn::FecProc},
      {"PIN_RMT_ERRO", TInsertColumn::RmtErro}, {"PIN_RMT_THRD", TInsertColumn::RmtThrd},
      {"PST_TXT_ERRO", TInsertColumn::TxtErro},
  };
  for (const auto& [name, column] : kParams) {
    if (SameText(pStName, name)) return column;
  }
  throw EDatabaseError("Error al preparar el cache del log: parámetro desconocido '" + pStName +
                       "'");
}

TDriverParam ParamOf(TInsertColumn pColumn, const TLogRow& pRow) {
  switch (pColumn) {
    case TInsertColumn::ActUsua: return {ftString, Variant(pRow.ActUsua)};
    case TInsertColumn::ActHora: return {ftDateTime, Variant(pRow.ActHora)};
    case TInsertColumn::ActEsta: return {ftString, Variant("A")};
    case TInsertColumn::CodEmpr: return {ftSmallint, Variant(pRow.CodEmpr)};
    case TInsertColumn::RmtLogp: return {ftInteger, Variant(pRow.RmtLogp)};
    case TInsertColumn::CodUsua: return {ftString, Variant(pRow.CodUsua)};
    case TInsertColumn::CodProg: return {ftString, Variant(pRow.CodProg)};
    case TInsertColumn::FecProc: return {ftDateTime, Variant(pRow.FecProc)};
    case TInsertColumn::RmtErro: return {ftInteger, Variant(int32_t{0})};
    case TInsertColumn::RmtThrd: return {ftInteger, Variant(pRow.RmtThrd)};
    case TInsertColumn::TxtErro: return {ftString, Variant(pRow.TxtErro)};
  }
  return {};
}

}  // namespace

// The insert of one flush, prepared once by the driver and run for every row; the statement
// is the plain-mode insert with its markers bound by name.
class TCachedErrorLog::TBatchInsert {
 public:
  TBatchInsert(SDatabase& pDatabase, const std::string& pStSql, const TParsedSql& pParsed) {
    FColumns.reserve(pParsed.Names.size());
    for (const std::string& name : pParsed.Names) FColumns.push_back(ColumnOfParam(name));
    TDriverConnection& connection = pDatabase.DriverConnection();
    FStatement = connection.Prepare(
        RewriteSqlParams(pStSql, pParsed,
                         [&](std::size_t pIndex) { return connection.Placeholder(pIndex); }),
        FColumns.size());
    FParams.resize(FColumns.size());
  }

  void Execute(const TLogRow& pRow) {
    for (std::size_t i = 0; i < FColumns.size(); ++i) FParams[i] = ParamOf(FColumns[i], pRow);
    FStatement->Execute(FParams);
  }

 private:
  std::vector<TInsertColumn> FColumns;
  std::unique_ptr<TDriverStatement> FStatement;
  std::vector<TDriverParam> FParams;
};

TCachedErrorLog::TCachedErrorLog() {
  FCacheQuery.SetName("QryInsGnDlogeCache");
  SetSql(FCacheQuery, GnDlogeCacheSelectSql());
}

TCachedErrorLog::~TCachedErrorLog() = default;

void TCachedErrorLog::SetConnection(SDatabase* pDatabase) {
  // The query forgets a connection that is freed, so this compares with a live one only. The
  // previous connection is not touched again: its owner may have closed or freed it.
  if (FCacheQuery.Connection() == pDatabase) return;
  FCacheQuery.SetConnection(pDatabase);
  FInsertSql.clear();
  FInsertParsed = {};
}

void TCachedErrorLog::OpenCache() {
  if (FCacheQuery.Active()) return;
  const SDatabase* db = FCacheQuery.Connection();
  if (db == nullptr) throw EDatabaseError("Error al abrir el cache del log: sin conexión");
  // Reads no row: it checks that GN_DLOGE has the columns the cache writes.
  FCacheQuery.Open();
  FInsertSql.clear();
  for (const std::string& line : GnDlogeInsertSql(db->DriverName())) FInsertSql += line + "\n";
  FInsertParsed = ParseSqlParams(FInsertSql);
}

void TCachedErrorLog::Add(TLogRow pRow) {
  OpenCache();
  FPending.push_back(std::move(pRow));
  if (FPending.size() >= kFlushThreshold) Flush();
}

bool TCachedErrorLog::InsertRow(TBatchInsert& pInsert, const TLogRow& pRow) {
  try {
    pInsert.Execute(pRow);
    return true;
  } catch (const Exception& e) {
    if (FLastFlushError.empty()) FLastFlushError = e.Message();
    return false;
  }
}

void TCachedErrorLog::Flush() noexcept {
  if (FPending.empty()) return;
  FLastFlushError.clear();
  try {
    // Rows kept from an earlier connection meet a cache not yet opened on this one.
    OpenCache();
    SDatabase& db = *FCacheQuery.Connection();
    // Fast path: every row in one unit of work, one prepared insert.
    {
      TFlushScope scope(db);
      TBatchInsert insert(db, FInsertSql, FInsertParsed);
      bool boAllStored = true;
      for (const TLogRow& row : FPending) {
        if (!InsertRow(insert, row)) {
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
    // the good rows are stored and exactly the failing ones stay pending. The error kept is
    // the one of this pass (none when the failure does not come back).
    FLastFlushError.clear();
    std::vector<bool> stored(FPending.size(), false);
    {
      TFlushScope scope(db);
      TBatchInsert insert(db, FInsertSql, FInsertParsed);
      for (std::size_t i = 0; i < FPending.size(); ++i) {
        SSavepointGuard row(db, kRowSavepoint);
        if (InsertRow(insert, FPending[i])) {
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
