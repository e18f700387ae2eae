#pragma once
// The driver interface under SDatabase and SQuery, and the registry of drivers by name.
// A driver connection runs one statement at a time and hands back whole results as Variants;
// SQuery has already turned ':NAME' markers into the driver's placeholders and converted every
// value to the variant kind of its data type (see ConvertToDataType).
//
// Registered at start: "SQLITE" and "PG". Tests may register their own, e.g. a recording
// driver named "MSSQL". Names are matched without regard to case.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velora/data/data_type.h>
#include <velora/data/database_settings.h>
#include <velora/platform/api.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/variant.h>

namespace velora {

// The SQLSTATE of a database failure; empty for any other exception or without one.
VELORA_API std::string SqlStateOf(const std::exception& pError);

// True for a failure that may succeed when the whole transaction is run again: a lock another
// connection held too long (SQLite busy, "55P03"), a serialization failure ("40001") or a
// deadlock ("40P01"). The transaction it happened in must be rolled back first.
//   catch (const EDatabaseError& e) { if (!IsRetryableFailure(e)) throw; db.Rollback(); retry }
VELORA_API bool IsRetryableFailure(const std::exception& pError) noexcept;

struct TDriverParam {
  TDataType DataType = ftUnknown;  // never ftUnknown when the value is not null
  Variant Value;                   // null, or the kind ConvertToDataType gives for DataType
};

struct TDriverColumn {
  std::string Name;
  TDataType DataType = ftUnknown;  // as the server declares it, before the map rules
};

struct TDriverResult {
  bool HasRows = false;  // the statement returns a result set (possibly empty)
  std::vector<TDriverColumn> Columns;
  std::vector<std::vector<Variant>> Rows;
  int64_t RowsAffected = 0;  // rows inserted, updated or deleted; 0 for a query
};

// The rows of one run of a statement, read a number of rows at a time, forward only.
class VELORA_API TDriverCursor {
 public:
  virtual ~TDriverCursor() = default;
  // The next rows, at most pRows (> 0), with the columns; fewer than pRows: the rows are done.
  // Each fetch is bounded on its own (the connection's statement timeout and result bytes).
  virtual TDriverResult Fetch(std::size_t pRows) = 0;
};

// A prepared statement; may be executed many times with new values.
class VELORA_API TDriverStatement {
 public:
  virtual ~TDriverStatement() = default;
  // pParams holds one value per placeholder index (index 1 at position 0).
  virtual TDriverResult Execute(const std::vector<TDriverParam>& pParams) = 0;
  // Runs the statement and reads its rows through a cursor. The statement must outlive the
  // cursor and runs nothing else while the cursor is open (its connection may). By default the
  // rows are all fetched at once and handed out from memory; SQLite steps through them, PostgreSQL
  // declares a cursor within the open transaction (without one, the default).
  virtual std::unique_ptr<TDriverCursor> OpenCursor(const std::vector<TDriverParam>& pParams);
};

// Whether a connection's session still stands. Lost: the server is gone (a restart, a terminated
// backend, no answer within the timeout); LostInTransaction: it went while a transaction was
// open, whose work is gone with it.
enum class TSessionState { Open, Lost, LostInTransaction };

class VELORA_API TDriverConnection {
 public:
  virtual ~TDriverConnection() = default;
  // The placeholder text for parameter pIndex (1-based): "?1" for SQLite, "$1" for PostgreSQL.
  // The same placeholder may appear more than once.
  virtual std::string Placeholder(std::size_t pIndex) const = 0;
  // Prepares one statement (already in the driver's placeholder form) with pParamCount
  // parameters; a text holding more than one statement is rejected.
  virtual std::unique_ptr<TDriverStatement> Prepare(const std::string& pStSql,
                                                    std::size_t pParamCount) = 0;
  // Transactions; pIsolationLevel is a TIsolationLevel value (sdatabase.h).
  virtual void StartTransaction(int pIsolationLevel) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // The server's own view: a transaction is open (also one that failed and awaits rollback).
  virtual bool InTransaction() const = 0;
  // Savepoints inside the open transaction; names are checked identifiers.
  virtual void Savepoint(const std::string& pStName) = 0;
  virtual void ReleaseSavepoint(const std::string& pStName) = 0;
  virtual void RollbackToSavepoint(const std::string& pStName) = 0;
  // The session as last seen, after a look for what the server may have sent meanwhile (a
  // termination notice, the end of the stream), without waiting. Once lost, a connection stays
  // lost: every call on it raises, and the owner connects anew.
  virtual TSessionState SessionState() noexcept { return TSessionState::Open; }
  // True when a failed statement spoils the whole open transaction (PostgreSQL), so that
  // cached updates guard each row with a savepoint.
  virtual bool FailureAbortsTransaction() const noexcept { return false; }
  // The most values one statement may bind: SQLite's SQLITE_LIMIT_VARIABLE_NUMBER, 65535 for
  // PostgreSQL; by default 999, the smallest limit of the servers the suite runs on.
  virtual std::size_t MaxParamCount() const noexcept { return 999; }
};

using TDriverFactory =
    std::function<std::unique_ptr<TDriverConnection>(const TDatabaseSettings& pSettings)>;

// Registers (or replaces) a driver under a name.
VELORA_API void RegisterDriver(std::string_view pStName, TDriverFactory pFactory);
// Removes a driver; false when it was not registered.
VELORA_API bool UnregisterDriver(std::string_view pStName);
VELORA_API bool IsDriverRegistered(std::string_view pStName);
// Connects with the driver named by pSettings.DriverName; EDatabaseError
// "Error al conectar: controlador 'X' no registrado" when there is none.
VELORA_API std::unique_ptr<TDriverConnection> ConnectDriver(const TDatabaseSettings& pSettings);

// Registers a driver for the lifetime of the object and restores what was there before.
class VELORA_API TScopedDriverRegistration {
 public:
  TScopedDriverRegistration(std::string pStName, TDriverFactory pFactory);
  ~TScopedDriverRegistration();
  TScopedDriverRegistration(const TScopedDriverRegistration&) = delete;
  TScopedDriverRegistration& operator=(const TScopedDriverRegistration&) = delete;

 private:
  std::string FName;
  TDriverFactory FPrevious;
};

}  // namespace velora
