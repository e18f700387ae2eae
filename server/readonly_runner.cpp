/*
 * Runs a client's SQL text as one read-only query and hands on its rows as a packet, as an open
 * query or through a cursor. Packet, Read and Stream each wrap the text in their own outer SELECT
 * and pass the work as a lambda to InReadOnly, which checks the text, leases a connection,
 * restricts the transaction, runs the lambda and rolls back. The restrictions come before the
 * lambda, so they hold for the statements it runs. Standard exceptions leave as EAppServerError,
 * save what a Stream consumer raises, which passes unchanged.
 */
#include <velora/data/sql_dialect.h>
#include <velora/data/squery.h>
#include <velora/platform/text.h>
#include <velora/data/xml_packet.h>
#include <velora/server/query_packet.h>
#include <velora/server/readonly_runner.h>
#include <velora/server/server_core.h>
#include <velora/server/server_settings.h>
#include <velora/server/server_users.h>

#include <algorithm>
#include <exception>
#include <optional>

namespace velora {

namespace {

// Changes a copy, so the settings the server was given stay as they are for its other connections.
TDatabaseSettings ReadOnlySettings(const TServerSettings& pSettings) {
  TDatabaseSettings settings = pSettings.Database;
  settings.ReadOnly = true;
  settings.InterruptAfterMs = pSettings.StatementTimeoutMs;
  settings.HiddenTables.assign(std::begin(kServerTables), std::end(kServerTables));
  // No value, and no result, can be larger than the packet that would carry it.
  settings.MaxResultBytes = pSettings.MaxPacketBytes;
  return settings;
}

bool IsBlank(char pCh) noexcept {
  return pCh == ' ' || pCh == '\t' || pCh == '\r' || pCh == '\n' || pCh == '\f' || pCh == '\v';
}

// A PostgreSQL identifier in double quotes, quotes doubled.
std::string QuoteIdentifier(std::string_view pStName) {
  return "\"" + ReplaceAll(pStName, "\"", "\"\"") + "\"";
}

// Being [[noreturn]], a call to it ends the caller's path, so the code after a failed check may
// rely on that check.
[[noreturn]] void Refuse(const std::string& pStReason) {
  throw EAppServerError(kErrServer, "Error en la consulta: " + pStReason);
}

}  // namespace

// Only the end is cut from the result: "(SELECT 1) ; " gives "(SELECT 1)", its opening parenthesis
// kept. The start index serves just to find the first keyword. Empty text, or text that begins
// with a comment, gives nullopt.
std::optional<std::string> QueryTextOf(std::string_view pStStatement) {
  std::size_t end = pStStatement.size();
  while (end > 0 && (IsBlank(pStStatement[end - 1]) || pStStatement[end - 1] == ';')) --end;
  const std::string_view text = pStStatement.substr(0, end);
  std::size_t start = 0;
  while (start < text.size() && (IsBlank(text[start]) || text[start] == '(')) ++start;
  // Seven characters hold SELECT and the one after it, which must end the word: "SELECT*" passes,
  // while "SELECTED" is cut to "SELECTE" and fails. A start at the end of the text gives an empty
  // head, not an exception.
  const std::string head = UpperCase(text.substr(start, 7));
  const auto keyword = [&](std::string_view pStWord) {
    return head.starts_with(pStWord) &&
           (head.size() == pStWord.size() || IsBlank(head[pStWord.size()]) ||
            head[pStWord.size()] == '(' || head[pStWord.size()] == '*');
  };
  if (!keyword("SELECT") && !keyword("WITH")) return std::nullopt;
  return std::string(text);
}

// The pool is the runner's own, since its connections are opened with the read-only settings and
// cannot be shared with work that writes.
TReadOnlyRunner::TReadOnlyRunner(const TServerSettings& pSettings)
    : FPool(ReadOnlySettings(pSettings), PoolLimits(pSettings)),
      FInMaxRows(pSettings.MaxRows),
      FInTimeoutMs(pSettings.StatementTimeoutMs),
      FInMaxPacketBytes(pSettings.MaxPacketBytes),
      FInTempFileLimitMb(pSettings.TempFileLimitMb),
      FReadOnlyRole(pSettings.ReadOnlyRole) {}

// temp_file_limit may be set only by a superuser or a user granted SET on it; otherwise the
// value the user has (ALTER ROLE ... SET temp_file_limit) must already be within the bound.
// Set before the read-only role is taken, which may not set it.
void TReadOnlyRunner::LimitTempFiles(SDatabase& pDb) {
  SQuery current(&pDb);
  current.SQL().SetText(
      "SELECT has_parameter_privilege('temp_file_limit', 'SET'),"
      " (SELECT setting::bigint FROM pg_settings WHERE name = 'temp_file_limit')");
  current.Open();
  // The two columns are read by position, so their order in the SELECT above matters.
  const bool maySet = current.Fields()[0].AsBoolean();
  const int64_t kilobytes = current.Fields()[1].AsLargeInt();
  current.Close();
  // PostgreSQL counts this setting in kilobytes: a limit of 100 MB becomes 102400. The product is
  // made in 64 bits, so that a large number of megabytes does not overflow int.
  const int64_t bound = int64_t{FInTempFileLimitMb} * 1024;
  if (maySet) {
    // LOCAL ends the setting with the transaction, so the pooled connection goes back without it.
    pDb.ExecSQL("SET LOCAL temp_file_limit = " + std::to_string(bound));
  } else if (kilobytes < 0 || kilobytes > bound) {
    Refuse("el usuario de la conexión no puede limitar temp_file_limit a " +
           std::to_string(FInTempFileLimitMb) +
           " MB (TempFileLimit); concédale GRANT SET ON PARAMETER temp_file_limit o fije"
           " ALTER ROLE ... SET temp_file_limit = '" + std::to_string(FInTempFileLimitMb) + "MB'");
  }
}

namespace {

// Walks the query's parameters, not the given ones: a given value whose name the query lacks is
// ignored, and of two given with the same name the first wins. The type is set before the value,
// and ftUnknown leaves the parameter's type alone.
void BindParams(SQuery& pQuery, const std::vector<TProviderParam>& pParams) {
  for (std::size_t i = 0; i < pQuery.ParamCount(); ++i) {
    SParam& param = pQuery.Params()[i];
    for (const TProviderParam& given : pParams) {
      if (SameText(given.Name, param.Name())) {
        if (given.DataType != ftUnknown) param.SetDataType(given.DataType);
        param.SetValue(given.Value);
        break;
      }
    }
  }
}

}  // namespace

// With FInMaxRows 1000, a request for 50 rows runs LIMIT 51: if 51 come back, the packet takes 50
// and is marked as having more. A request for 5000 is cut to 1000 in the same way, while one for
// all rows (-1) is refused when the 1001st arrives. A request for 0 rows still reads one, to tell
// whether any exist.
std::string TReadOnlyRunner::Packet(std::string_view pStStatement,
                                    const std::vector<TProviderParam>& pParams,
                                    const TPacketRequest& pRequest) {
  if (pRequest.Skip < 0 || pRequest.MaxRows < -1)
    Refuse("la petición de filas no es válida (desde " + std::to_string(pRequest.Skip) + ", " +
           std::to_string(pRequest.MaxRows) + " filas)");
  const bool all = pRequest.MaxRows < 0;
  const int64_t rows = all ? FInMaxRows : std::min<int64_t>(pRequest.MaxRows, FInMaxRows);
  std::string packet;
  InReadOnly(pStStatement, false, [&](SDatabase& pDb, const std::string& pStText) {
    std::vector<std::pair<std::string, std::string>> extra;
    if (pRequest.WithCount) {
      SQuery count(&pDb);
      // The line breaks around the text matter: without the last one, a "--" comment ending the
      // text would swallow the closing parenthesis. The count covers the whole query, whatever
      // Skip and MaxRows say.
      count.SQL().SetText("SELECT COUNT(*) FROM (\n" + pStText + "\n) VELORA_Q");
      BindParams(count, pParams);
      count.Open();
      extra.emplace_back(kPacketRowCount, std::to_string(count.Fields()[0].AsLargeInt()));
      count.Close();
    }
    SQuery query(&pDb);
    std::string sql = "SELECT * FROM (\n" + pStText + "\n) VELORA_Q LIMIT " +
                      std::to_string(rows + 1);
    if (pRequest.Skip > 0) sql += " OFFSET " + std::to_string(pRequest.Skip);
    query.SQL().SetText(sql);
    BindParams(query, pParams);
    query.Open();
    const bool more = query.RecordCount() > static_cast<std::size_t>(rows);
    if (all && more) Refuse("la consulta devuelve más de " + std::to_string(FInMaxRows) + " filas");
    if (more) extra.emplace_back(kPacketMoreRows, "1");
    // The row limit passed here leaves the extra row out of the packet.
    packet = QueryToPacket(query, static_cast<std::size_t>(FInMaxPacketBytes),
                           static_cast<std::size_t>(rows), std::move(extra));
    query.Close();
  });
  return packet;
}

// The text is checked before a connection is leased, so a refused one does not occupy the pool.
// Acquire stands inside the try, so its failures also get the common message.
void TReadOnlyRunner::InReadOnly(
    std::string_view pStStatement, bool pBoSnapshot,
    const std::function<void(SDatabase& pDb, const std::string& pStQuery)>& pWork) {
  const std::optional<std::string> text = QueryTextOf(pStStatement);
  if (!text) Refuse("solo se admite una consulta (SELECT o WITH)");
  try {
    TConnectionPool::TLease lease = FPool.Acquire();
    SDatabase& db = lease.Db();
    STransactionGuard transaction(db);
    if (DialectOf(db.DriverName()) == TSqlDialect::Postgres) {
      // SQLite's connection itself is read-only and interrupts; PostgreSQL's transaction is.
      db.ExecSQL(pBoSnapshot ? "SET TRANSACTION READ ONLY, ISOLATION LEVEL REPEATABLE READ"
                             : "SET TRANSACTION READ ONLY");
      // Set ahead of the privilege query and the caller's work, so that it bounds them too. The
      // SET TRANSACTION above has to come first, as PostgreSQL rejects a change of isolation level
      // once a query has run.
      db.ExecSQL("SET LOCAL statement_timeout = " + std::to_string(FInTimeoutMs));
      if (FInTempFileLimitMb > 0) LimitTempFiles(db);
      if (!FReadOnlyRole.empty()) {
        db.ExecSQL("SET LOCAL ROLE " + QuoteIdentifier(FReadOnlyRole));
        // The connection's own user may always take itself back: a role that may call
        // set_config could leave the read-only role within its own statement and read what the
        // role hides (the server's tables).
        SQuery privilege(&db);
        // Without a user argument the function answers for the current role, so it must be asked
        // after SET LOCAL ROLE.
        privilege.SQL().SetText(
            "SELECT has_function_privilege('pg_catalog.set_config(text, text, boolean)',"
            " 'EXECUTE')");
        privilege.Open();
        if (privilege.Fields()[0].AsBoolean())
          Refuse("el rol " + FReadOnlyRole +
                 " puede llamar a set_config; revoque ese permiso (REVOKE EXECUTE ON FUNCTION"
                 " pg_catalog.set_config(text, text, boolean) FROM PUBLIC)");
      }
    }
    pWork(db, *text);
    // Rolls back after success as well; there is nothing to commit.
    transaction.Rollback();
  } catch (const EAppServerError&) {
    // Already in its final form; the handler below would put the "Error en la consulta" prefix on
    // it twice.
    throw;
  } catch (const std::exception& e) {
    // The driver's message goes through Scrub before it becomes part of the answer to the client.
    Refuse(FPool.Settings().Scrub(e.what()));
  }
}

// The row limit is checked before pConsume is called, so a consumer never starts on a result that
// is then refused. Standard exceptions it raises are reworded by InReadOnly, unlike those of a
// Stream consumer.
void TReadOnlyRunner::Read(std::string_view pStStatement,
                           const std::vector<TProviderParam>& pParams,
                           const std::function<void(SQuery& pQuery)>& pConsume) {
  InReadOnly(pStStatement, false, [&](SDatabase& pDb, const std::string& pStQuery) {
    SQuery query(&pDb);
    query.SQL().SetText("SELECT * FROM (\n" + pStQuery + "\n) VELORA_Q LIMIT " +
                        std::to_string(FInMaxRows + 1));
    BindParams(query, pParams);
    query.Open();
    if (query.RecordCount() > static_cast<std::size_t>(FInMaxRows))
      Refuse("la consulta devuelve más de " + std::to_string(FInMaxRows) + " filas");
    pConsume(query);
    query.Close();
  });
}

void TReadOnlyRunner::Stream(
    std::string_view pStStatement, const std::vector<TProviderParam>& pParams,
    std::size_t pInFetchRows,
    const std::function<void(int64_t pInTotal, SQuery& pQuery)>& pConsume) {
  // Carries the consumer's exception past InReadOnly, which would otherwise turn it into a query
  // error. The lambda then ends normally, the rows are closed and the transaction rolled back, and
  // only then is it raised again.
  std::exception_ptr consumerFailure;
  InReadOnly(pStStatement, true, [&](SDatabase& pDb, const std::string& pStQuery) {
    SQuery count(&pDb);
    count.SQL().SetText("SELECT COUNT(*) FROM (\n" + pStQuery + "\n) VELORA_Q");
    BindParams(count, pParams);
    count.Open();
    const int64_t total = count.Fields()[0].AsLargeInt();
    count.Close();
    SQuery rows(&pDb);
    rows.SQL().SetText("SELECT * FROM (\n" + pStQuery + "\n) VELORA_Q");
    BindParams(rows, pParams);
    // The query is handed over unopened with its fetch size and parameters in place; pConsume has
    // to open it.
    rows.SetFetchRows(pInFetchRows);
    try {
      pConsume(total, rows);
    } catch (...) {
      consumerFailure = std::current_exception();
    }
    rows.Close();
  });
  if (consumerFailure) std::rethrow_exception(consumerFailure);
}

}  // namespace velora
