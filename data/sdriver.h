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
#include <velora/platform/exceptions.h>
#include <velora/platform/variant.h>

namespace velora {

// A database failure reported by a driver: the message starts with the step that failed and
// ends with the server's text; ErrorCode() is the driver's numeric code (SQLite extended result
// code), SqlState() the five-character SQLSTATE: the server's (PostgreSQL), or for SQLite the
// state of the same meaning where there is one ("23505" unique key, "55P03" locked).
class ESqlError : public EDatabaseError {
 public:
  ESqlError(std::string pStMessage, int pInErrorCode = 0, std::string pStSqlState = {})
      : EDatabaseError(std::move(pStMessage), pInErrorCode), FSqlState(std::move(pStSqlState)) {}
  const std::string& SqlState() const noexcept { return FSqlState; }

 private:
  std::string FSqlState;
};

// The SQLSTATE of a database failure; empty for any other exception or without one.
std::string SqlStateOf(const std::exception& pError);

// True for a failure that may succeed when the whole transaction is run again: a lock another
// connection held too long (SQLite busy, "55P03"), a serialization failure ("40001") or a
// deadlock ("40P01"). The transaction it happened in must be rolled back first.
//   catch (const EDatabaseError& e) { if (!IsRetryableFailure(e)) throw; db.Rollback(); retry }
bool IsRetryableFailure(const std::exception& pError) noexcept;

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

// A prepared statement; may be executed many times with new values.
class TDriverStatement {
 public:
  virtual ~TDriverStatement() = default;
  // pParams holds one value per placeholder index (index 1 at position 0).
  virtual TDriverResult Execute(const std::vector<TDriverParam>& pParams) = 0;
};

class TDriverConnection {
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
void RegisterDriver(std::string_view pStName, TDriverFactory pFactory);
// Removes a driver; false when it was not registered.
bool UnregisterDriver(std::string_view pStName);
bool IsDriverRegistered(std::string_view pStName);
// Connects with the driver named by pSettings.DriverName; EDatabaseError
// "Error al conectar: controlador 'X' no registrado" when there is none.
std::unique_ptr<TDriverConnection> ConnectDriver(const TDatabaseSettings& pSettings);

// Registers a driver for the lifetime of the object and restores what was there before.
class TScopedDriverRegistration {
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
