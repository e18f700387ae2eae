#pragma once
// The cache of the error log (QryInsGnDlogeCache): GN_DLOGE rows collected in memory and sent
// in one batch. A flush sends its rows as one multi-row INSERT (up to kFlushThreshold rows per
// statement, fewer where the database limits the values one statement binds), on statements
// prepared once per cache and kept across flushes. A flush never ends a transaction it did not
// start: on a connection with a transaction open it works inside a savepoint of that
// transaction. When a statement fails, the batch is undone and sent again row by row, each row
// under a savepoint: rows that fail stay pending, rows that were stored leave the cache, and
// when the commit itself fails every row of the batch stays pending, so across retries each
// row is stored exactly once.

#include <cstddef>
#include <cstdint>
#include <memory>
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
  // The GN_DLOGE column that a marker of the insert binds (defined with the insert).
  enum class TInsertColumn : int;

  TCachedErrorLog();
  ~TCachedErrorLog();
  TCachedErrorLog(const TCachedErrorLog&) = delete;
  TCachedErrorLog& operator=(const TCachedErrorLog&) = delete;

  // Binds the cache to a connection. Rows still pending stay pending and go to the new
  // connection with its next flush; the statements prepared on the previous connection are
  // released (if it still lives) and it is not used again.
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
  // A prepared insert of Rows rows.
  struct TInsertSlot {
    std::size_t Rows = 0;
    std::unique_ptr<SQuery> Query;
  };
  enum TSlot : std::size_t { kChunkSlot, kTailSlot, kRowSlot, kSlotCount };

  void OpenCache();
  void ReleaseStatements() noexcept;
  // The prepared insert of pInRows rows: a full chunk, a single row (the retry), or the last
  // partial chunk, prepared again only when a later flush ends on another size.
  SQuery& InsertOf(std::size_t pInRows);
  // Inserts pInRows pending rows from pInFirst with one statement; false (first failure kept
  // in FLastFlushError) when the database refuses it.
  bool InsertRows(std::size_t pInFirst, std::size_t pInRows);

  SQuery FCacheQuery;  // the columns of GN_DLOGE, no rows; its connection is the cache's
  // The one-row insert for the connection's driver, cut into its head ("INSERT INTO ... VALUES")
  // and its row of markers, and the column of each marker; set when the cache opens.
  std::string FInsertHead;
  std::string FInsertTuple;
  TParsedSql FTupleParsed;
  std::vector<TInsertColumn> FColumns;  // of each marker of the row, in order
  std::size_t FInChunkRows = 0;
  TInsertSlot FSlots[kSlotCount];
  std::vector<TLogRow> FPending;
  std::string FLastFlushError;
};

}  // namespace velora
