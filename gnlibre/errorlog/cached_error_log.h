#pragma once
// The cache of the error log (QryInsGnDlogeCache): GN_DLOGE rows collected in memory and sent
// in one batch. A flush never ends a transaction it did not start: on a connection with a
// transaction open it works inside a savepoint of that transaction. Rows that fail stay
// pending, rows that were stored leave the cache, and when the commit itself fails every row
// of the batch stays pending, so across retries each row is stored exactly once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <velora/data/sql_params.h>
#include <velora/data/squery.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>

namespace velora {

class SDatabase;

// One GN_DLOGE row as the cache writes it.
struct TLogRow {
  std::string ActUsua;
  TDateTime ActHora;
  int16_t CodEmpr = 0;
  int32_t RmtLogp = 0;
  std::string CodUsua;
  std::string CodProg;
  TDateTime FecProc;
  int32_t RmtThrd = 0;
  std::string TxtErro;
};

class VELORA_API TCachedErrorLog {
 public:
  // The batch size at which a cached write flushes.
  static constexpr std::size_t kFlushThreshold = 50;

  TCachedErrorLog();
  ~TCachedErrorLog();
  TCachedErrorLog(const TCachedErrorLog&) = delete;
  TCachedErrorLog& operator=(const TCachedErrorLog&) = delete;

  // Binds the cache to a connection. Rows still pending stay pending and go to the new
  // connection with its next flush; the previous connection is never used again.
  void SetConnection(SDatabase* pDatabase);

  // Appends one row (RMT_ERRO 0 with the "ORA" driver, else numbered by the database) and
  // flushes once kFlushThreshold rows are pending. A failure to open the cache propagates.
  void Add(TLogRow pRow);

  // AplicarLogCache: sends the pending rows; never raises. See the class comment. Without a
  // connection the rows stay pending and LastFlushError says why.
  void Flush() noexcept;

  std::size_t PendingCount() const noexcept { return FPending.size(); }
  // The first failure of the last flush ("" when it stored everything).
  const std::string& LastFlushError() const noexcept { return FLastFlushError; }

 private:
  class TBatchInsert;

  void OpenCache();
  // Inserts one row; false (first failure kept in FLastFlushError) when the database refuses it.
  bool InsertRow(TBatchInsert& pInsert, const TLogRow& pRow);

  SQuery FCacheQuery;  // the columns of GN_DLOGE, no rows; its connection is the cache's
  // The insert for the connection's driver and its markers, set when the cache opens, so that
  // a flush only prepares it.
  std::string FInsertSql;
  TParsedSql FInsertParsed;
  std::vector<TLogRow> FPending;
  std::string FLastFlushError;
};

}  // namespace velora
