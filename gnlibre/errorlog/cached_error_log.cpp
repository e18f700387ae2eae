#include <velora/gnlibre/errorlog/cached_error_log.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <velora/data/sdatabase.h>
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

}  // namespace

// The columns of GN_DLOGE that the insert binds, by parameter name.
enum class TCachedErrorLog::TInsertColumn : int {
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

namespace {

using TInsertColumn = TCachedErrorLog::TInsertColumn;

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

void SetParam(SParam& pParam, TInsertColumn pColumn, const TLogRow& pRow) {
  switch (pColumn) {
    case TInsertColumn::ActUsua: pParam.SetAsString(pRow.ActUsua); break;
    case TInsertColumn::ActHora: pParam.SetAsDateTime(pRow.ActHora); break;
    case TInsertColumn::ActEsta: pParam.SetAsString("A"); break;
    case TInsertColumn::CodEmpr: pParam.SetAsSmallInt(pRow.CodEmpr); break;
    case TInsertColumn::RmtLogp: pParam.SetAsInteger(pRow.RmtLogp); break;
    case TInsertColumn::CodUsua: pParam.SetAsString(pRow.CodUsua); break;
    case TInsertColumn::CodProg: pParam.SetAsString(pRow.CodProg); break;
    case TInsertColumn::FecProc: pParam.SetAsDateTime(pRow.FecProc); break;
    case TInsertColumn::RmtErro: pParam.SetAsInteger(0); break;
    case TInsertColumn::RmtThrd: pParam.SetAsInteger(pRow.RmtThrd); break;
    case TInsertColumn::TxtErro: pParam.SetAsString(pRow.TxtErro); break;
  }
}

}  // namespace

TCachedErrorLog::TCachedErrorLog() {
  FCacheQuery.SetName("QryInsGnDlogeCache");
  SetSql(FCacheQuery, GnDlogeCacheSelectSql());
}

TCachedErrorLog::~TCachedErrorLog() = default;

void TCachedErrorLog::SetConnection(SDatabase* pDatabase) {
  // The query forgets a connection that is freed, so this compares with a live one only.
  if (FCacheQuery.Connection() == pDatabase) return;
  ReleaseStatements();
  FCacheQuery.SetConnection(pDatabase);
  FInsertHead.clear();
  FInsertTuple.clear();
  FTupleParsed = {};
  FColumns.clear();
  FInChunkRows = 0;
}

void TCachedErrorLog::ReleaseStatements() noexcept {
  for (TInsertSlot& slot : FSlots) slot = {};
}

void TCachedErrorLog::OpenCache() {
  if (FCacheQuery.Active()) return;
  SDatabase* db = FCacheQuery.Connection();
  if (db == nullptr) throw EDatabaseError("Error al abrir el cache del log: sin conexión");
  // Reads no row: it checks that GN_DLOGE has the columns the cache writes.
  FCacheQuery.Open();
  // The plain-mode insert, cut before its row of markers, which a multi-row insert repeats.
  std::string insert;
  for (const std::string& line : GnDlogeInsertSql(db->DriverName())) insert += line + "\n";
  const std::size_t values = UpperCase(insert).find("VALUES");
  const std::size_t open = insert.find('(', values == std::string::npos ? 0 : values);
  if (values == std::string::npos || open == std::string::npos) {
    throw EDatabaseError("Error al preparar el cache del log: la sentencia no tiene VALUES");
  }
  FInsertHead = insert.substr(0, open);
  FInsertTuple = Trim(insert.substr(open));
  FTupleParsed = ParseSqlParams(FInsertTuple);
  FColumns.clear();
  for (const std::string& name : FTupleParsed.Names) FColumns.push_back(ColumnOfParam(name));
  const std::size_t perRow = std::max<std::size_t>(FColumns.size(), 1);
  FInChunkRows = std::clamp<std::size_t>(db->MaxParamCount() / perRow, 1, kFlushThreshold);
  ReleaseStatements();
}

SQuery& TCachedErrorLog::InsertOf(std::size_t pInRows) {
  TInsertSlot& slot = FSlots[pInRows == FInChunkRows ? kChunkSlot
                             : pInRows == 1          ? kRowSlot
                                                     : kTailSlot];
  if (slot.Query && slot.Rows == pInRows) return *slot.Query;
  // Row r binds the row's markers renamed with its number: ":PST_TXT_ERRO" -> ":PST_TXT_ERRO_R3".
  std::string text = FInsertHead;
  for (std::size_t r = 0; r < pInRows; ++r) {
    if (r > 0) text += ",\n";
    const std::string suffix = "_R" + std::to_string(r);
    text += RewriteSqlParams(FInsertTuple, FTupleParsed, [&](std::size_t pIndex) {
      return ":" + FTupleParsed.Names[pIndex - 1] + suffix;
    });
  }
  auto query = std::make_unique<SQuery>(FCacheQuery.Connection());
  query->SetName(FCacheQuery.Name());
  query->SQL().SetText(text);
  query->Prepare();
  slot = {pInRows, std::move(query)};
  return *slot.Query;
}

bool TCachedErrorLog::InsertRows(std::size_t pInFirst, std::size_t pInRows) {
  try {
    SQuery& insert = InsertOf(pInRows);
    SParams& params = insert.Params();
    const std::size_t columns = FColumns.size();
    for (std::size_t r = 0; r < pInRows; ++r) {
      const TLogRow& row = FPending[pInFirst + r];
      for (std::size_t c = 0; c < columns; ++c) SetParam(params[r * columns + c], FColumns[c], row);
    }
    insert.ExecSQL();
    return true;
  } catch (const Exception& e) {
    if (FLastFlushError.empty()) FLastFlushError = e.Message();
    return false;
  }
}

void TCachedErrorLog::Add(TLogRow pRow) {
  OpenCache();
  FPending.push_back(std::move(pRow));
  if (FPending.size() >= kFlushThreshold) Flush();
}

void TCachedErrorLog::Flush() noexcept {
  if (FPending.empty()) return;
  FLastFlushError.clear();
  try {
    // Rows kept from an earlier connection meet a cache not yet opened on this one.
    OpenCache();
    SDatabase& db = *FCacheQuery.Connection();
    // Fast path: every row in one unit of work, a chunk of rows per statement.
    {
      TFlushScope scope(db);
      bool boAllStored = true;
      for (std::size_t first = 0; first < FPending.size() && boAllStored; first += FInChunkRows) {
        boAllStored = InsertRows(first, std::min(FInChunkRows, FPending.size() - first));
      }
      if (boAllStored) {
        scope.Finish();
        FPending.clear();
        return;
      }
    }
    // A statement failed and the batch was undone: again, each row under a savepoint of its
    // own, so the good rows are stored and exactly the failing ones stay pending. The error kept
    // is the one of this pass (none when the failure does not come back).
    FLastFlushError.clear();
    std::vector<bool> stored(FPending.size(), false);
    {
      TFlushScope scope(db);
      for (std::size_t i = 0; i < FPending.size(); ++i) {
        SSavepointGuard row(db, kRowSavepoint);
        if (InsertRows(i, 1)) {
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
