#pragma once
// The one way the server's statements for its clients (server/client_statements.h) reach the
// database: read-only, one statement, bounded in time, rows and bytes.
//   - The text must be one query: it starts with SELECT or WITH (after blanks and opening
//     parentheses); a trailing ';' is dropped. It runs as a sub-query
//     "SELECT * FROM (\n<text>\n) VELORA_Q LIMIT <MaxRows + 1>", so a text that is no plain
//     query fails to compile, and more than MaxRows rows are refused.
//   - Each statement runs in a transaction that is rolled back, so not even a setting it
//     changed survives it. SQLite: on a read-only connection (data/database_settings.h: the file
//     opened read-only, an authorizer that allows reading only and not the server's own
//     tables) that interrupts it after StatementTimeoutMs. PostgreSQL: the transaction is READ
//     ONLY with a local statement_timeout of StatementTimeoutMs, and with ReadOnlyRole set it
//     runs under that role (SET LOCAL ROLE); temp_file_limit is TempFileLimit (refused when
//     the connection's user can neither set it nor has it within that bound).
//   - A packet larger than MaxPacketBytes is refused while it is built; on SQLite no value may
//     be longer than that either.
//   - A packet request (TPacketRequest) takes a window of the rows: "... VELORA_Q LIMIT <n + 1>
//     OFFSET <skip>", n the rows asked for and never more than MaxRows, the row beyond them
//     only telling that more remain; a request for every row is refused beyond MaxRows as
//     above. The count is "SELECT COUNT(*) FROM (\n<text>\n) VELORA_Q" in the same
//     transaction. Windows follow one another only in a stable order: the statement's own
//     ORDER BY over a key (the employee and contract statements have one).
// Values bind to the statement's ':NAME' parameters by name; a parameter the request lacks is
// null. Refusals and failures raise EAppServerError kErrServer "Error en la consulta: ...".

#include <velora/protocol/app_server.h>
#include <velora/platform/api.h>
#include <velora/server/connection_pool.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

class SDatabase;
class SQuery;
struct TServerSettings;

class VELORA_API TReadOnlyRunner {
 public:
  explicit TReadOnlyRunner(const TServerSettings& pSettings);

  // The rows the request asks for as an XML data packet.
  std::string Packet(std::string_view pStStatement, const std::vector<TProviderParam>& pParams,
                     const TPacketRequest& pRequest = {});
  // The open query of the rows, handed to pConsume within the read-only transaction (for the
  // server's own use of a client's statement, without a packet in between).
  void Read(std::string_view pStStatement, const std::vector<TProviderParam>& pParams,
            const std::function<void(SQuery& pQuery)>& pConsume);
  // The server's own reading of every row of a statement, however many (a run's selection):
  // no row limit and no packet. pConsume gets the number of rows (one SELECT COUNT(*) over the
  // same text, made first) and the query, not yet open, that reads them through a cursor
  // pInFetchRows at a time (SQuery::SetFetchRows); each fetch is bounded in time and bytes on
  // its own. Count and rows come from one snapshot (PostgreSQL: REPEATABLE READ). The
  // connection stays taken, on the calling thread, until pConsume returns; what pConsume
  // raises passes unchanged, after the transaction has been rolled back.
  void Stream(std::string_view pStStatement, const std::vector<TProviderParam>& pParams,
              std::size_t pInFetchRows,
              const std::function<void(int64_t pInTotal, SQuery& pQuery)>& pConsume);

 private:
  // Checks the text and runs pWork with it (trailing ';' dropped) within the read-only
  // transaction of a connection of the pool (pBoSnapshot: one snapshot for all its statements);
  // failures become "Error en la consulta: ...".
  void InReadOnly(std::string_view pStStatement, bool pBoSnapshot,
                  const std::function<void(SDatabase& pDb, const std::string& pStQuery)>& pWork);
  void LimitTempFiles(SDatabase& pDb);

  TConnectionPool FPool;
  int FInMaxRows;
  int FInTimeoutMs;
  int FInMaxPacketBytes;
  int FInTempFileLimitMb;
  std::string FReadOnlyRole;
};

// The text with its trailing blanks and ';' removed when it is one query (SELECT or WITH
// first); nullopt otherwise. Exposed for the tests.
VELORA_API std::optional<std::string> QueryTextOf(std::string_view pStStatement);

}  // namespace velora
