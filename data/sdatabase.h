#pragma once
// SDatabase: one database connection of the suite. The driver name selects the driver and the
// SQL dialect ("MSSQL", "ORA"; the real drivers here are "SQLITE" and "PG").
//   SDatabase db(TDatabaseSettings::FromEnvironment(environment));
//   db.SetAfterConnect([](SDatabase& d) { d.ExecSQL("SET DATEFORMAT dmy"); });
//   db.Open();                    // or lazily, when a query on it runs
//   STransactionGuard tx(db);     // ... tx.Commit(); a guard that is not committed rolls back
//
// Concurrency: a connection and its queries belong to one thread at a time; use one SDatabase
// per thread. Nothing here takes a lock (the driver registry does).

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
#include <velora/platform/variant.h>

namespace velora {

class SQuery;
class TDriverConnection;

// Values of SIsolationLevel.
enum TIsolationLevel : int {
  xiUnspecified = 0,  // the server's default
  xiDirtyRead = 1,
  xiReadCommitted = 2,
  xiRepeatableRead = 3,
  xiSnapshot = 4,
  xiSerializable = 5,
};

// A data-type map rule: every value read from a column of type Source is delivered as Target
// (converted by ConvertToDataType), and the field's DataType is Target. The first matching
// rule applies; a column no rule matches keeps the driver's type.
//   {ftFMTBcd, ftFloat}, {ftBCD, ftFloat}, {ftTimeStamp, ftDateTime}, {ftWideString, ftString}
struct TDataTypeMapRule {
  TDataType Source = ftUnknown;
  TDataType Target = ftUnknown;
};

class VELORA_API SDatabase {
 public:
  using TAfterConnect = std::function<void(SDatabase& pSender)>;

  SDatabase();
  explicit SDatabase(TDatabaseSettings pSettings);
  // Closes the connection; an open transaction is rolled back. The queries still bound to it
  // are closed and lose their connection (a later Open raises instead of reaching a dead
  // object). Never throws.
  ~SDatabase();
  SDatabase(const SDatabase&) = delete;
  SDatabase& operator=(const SDatabase&) = delete;

  // Component name (for messages).
  const std::string& Name() const noexcept { return FName; }
  void SetName(std::string pStName) { FName = std::move(pStName); }

  // The driver name exactly as set ("MSSQL", "mssql", "SQLITE", ...). Changing it, or the
  // settings, while connected raises EDatabaseError.
  const std::string& DriverName() const noexcept { return FSettings.DriverName; }
  void SetDriverName(std::string pStName);
  const TDatabaseSettings& Settings() const noexcept { return FSettings; }
  void SetSettings(TDatabaseSettings pSettings);

  // Kept for the suite's components; this layer never prompts (credentials come from settings).
  bool LoginPrompt() const noexcept { return FBoLoginPrompt; }
  void SetLoginPrompt(bool pBoValue) noexcept { FBoLoginPrompt = pBoValue; }

  // Settings of the suite's connection component. STransac is kept for its callers and does
  // not change how statements run; SIsolationLevel (a TIsolationLevel) applies to
  // StartTransaction.
  bool STransac() const noexcept { return FBoSTransac; }
  void SetSTransac(bool pBoValue) noexcept { FBoSTransac = pBoValue; }
  int SIsolationLevel() const noexcept { return FInSIsolationLevel; }
  void SetSIsolationLevel(int pInValue) noexcept { FInSIsolationLevel = pInValue; }

  // Data-type map rules applied to values read by queries on this connection; empty by
  // default (values come as the driver types them).
  const std::vector<TDataTypeMapRule>& MapRules() const noexcept { return FMapRules; }
  void SetMapRules(std::vector<TDataTypeMapRule> pRules) { FMapRules = std::move(pRules); }
  // The type a value of column type pType is delivered as under the rules.
  TDataType MapType(TDataType pType) const noexcept;

  // Called after every successful connect, with the connection open. An exception from it
  // closes the connection again and reaches whatever caused the connect.
  void SetAfterConnect(TAfterConnect pHandler) { FAfterConnect = std::move(pHandler); }
  const TAfterConnect& AfterConnect() const noexcept { return FAfterConnect; }

  // Connecting. Open on an open connection does nothing; Close on a closed one neither. Close
  // releases the statements that queries keep prepared; they prepare again on the next run.
  // Failures: ESqlError "Error al conectar (driver=... server=... database=... user=...): ..."
  // (never the password); EDatabaseError "Error al conectar: no se indicó el controlador" or
  // "... controlador 'X' no registrado". Each ends with "; configuración leída de " and the
  // settings' Source when they have one.
  //
  // A lost session (a server restart, a terminated backend, a server that stopped answering):
  // Connected() is false once the connection has found its session gone. The next operation
  // outside a transaction (Open, a statement, StartTransaction) connects once more, with the
  // after-connect handler; the operation that found the loss itself fails. Inside a
  // transaction every operation fails instead, since the transaction's work is gone:
  // InTransaction() stays true until Rollback (which then only drops the dead session) or
  // Close; Commit raises and drops it too.
  void Open();
  void Close() noexcept;
  bool Connected() const noexcept;
  void SetConnected(bool pBoValue);

  // Runs one statement without parameters (after-connect settings and the like) and answers
  // the rows affected; connects first when closed. A text holding ':NAME' markers is refused:
  // values go through SQuery parameters.
  int64_t ExecSQL(std::string_view pStSql);

  // Transactions. StartTransaction with one already open, and Commit or Rollback with none,
  // raise EDatabaseError. InTransaction asks the driver (false when closed).
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const noexcept;

  // Savepoints inside the open transaction; the name must be a plain identifier. EDatabaseError
  // without a transaction or for a bad name.
  void Savepoint(std::string_view pStName);
  void ReleaseSavepoint(std::string_view pStName);
  void RollbackToSavepoint(std::string_view pStName);

  // The most values one statement may bind on this connection (connects first when closed):
  // a statement that binds many rows splits them into chunks below it.
  std::size_t MaxParamCount();

  // The driver connection, connecting first when closed (for SQuery).
  TDriverConnection& DriverConnection();

 private:
  friend class SQuery;
  void CheckClosed(const char* pStStep) const;
  // The open connection for an operation of pStStep; raises for a session lost in a
  // transaction.
  TDriverConnection& LiveConnection(const char* pStStep);
  bool LostInTransaction() const noexcept;
  // Frees the driver connection, and first the statements that queries prepared on it.
  void DropConnection() noexcept;
  void Attach(SQuery* pQuery);
  void Detach(SQuery* pQuery) noexcept;

  std::string FName;
  TDatabaseSettings FSettings;
  bool FBoLoginPrompt = false;
  bool FBoSTransac = false;
  int FInSIsolationLevel = xiUnspecified;
  std::vector<TDataTypeMapRule> FMapRules;
  TAfterConnect FAfterConnect;
  std::unique_ptr<TDriverConnection> FConnection;
  std::vector<SQuery*> FQueries;  // bound queries, told when this connection goes away
};

// Starts a transaction; the destructor rolls it back unless Commit or Rollback ran. The
// destructor never throws.
//   { STransactionGuard tx(db); q.ExecSQL(); tx.Commit(); }
class VELORA_API STransactionGuard {
 public:
  explicit STransactionGuard(SDatabase& pDatabase);
  ~STransactionGuard();
  STransactionGuard(const STransactionGuard&) = delete;
  STransactionGuard& operator=(const STransactionGuard&) = delete;
  void Commit();
  void Rollback();
  bool Active() const noexcept { return FBoActive; }

 private:
  SDatabase& FDatabase;
  bool FBoActive = true;
};

// Sets a named savepoint in the open transaction; the destructor rolls back to it and releases
// it unless Release or Rollback ran. The destructor never throws.
//   { SSavepointGuard sp(db, "FILA"); q.ExecSQL(); sp.Release(); }
class VELORA_API SSavepointGuard {
 public:
  SSavepointGuard(SDatabase& pDatabase, std::string pStName);
  ~SSavepointGuard();
  SSavepointGuard(const SSavepointGuard&) = delete;
  SSavepointGuard& operator=(const SSavepointGuard&) = delete;
  // Keeps the work done since the savepoint.
  void Release();
  // Undoes the work done since the savepoint and releases it.
  void Rollback();
  bool Active() const noexcept { return FBoActive; }

 private:
  SDatabase& FDatabase;
  std::string FName;
  bool FBoActive = true;
};

}  // namespace velora
