#pragma once
// SQuery: a statement on an SDatabase, with typed ':NAME' parameters and, for statements that
// return rows, the fetched records and their fields.
//   SQuery q(&db);
//   q.SQL().Add("SELECT COD_PROG FROM GN_PROGR WHERE UPPER(COD_PROG) = UPPER(:PSTCODPROG)");
//   q.ParamByName("PSTCODPROG").SetAsString("VNMPIDUN");
//   q.Open();
//   if (!q.Eof()) code = Trim(q.FieldByName("COD_PROG").AsString());
//
// Values always travel as bound parameters, never spliced into the text. Open fetches every
// row into memory, or a part at a time with SetFetchRows. Opening or executing on a closed
// connection connects it first.
//
// Prepared statements: Prepare has the driver prepare the statement once and keeps it, so that
// each later Open or ExecSQL binds the current values and runs it again without a new prepare.
//   q.SQL().SetText("INSERT INTO T (A, B) VALUES (:PA, :PB)"); q.Prepare();
//   for (int i = 0; i < 3; ++i) { q.Params()[0].SetAsInteger(i); q.ExecSQL(); }
// The statement is released by Unprepare, by a change of text or connection and by the
// destructor. A connection that closes releases it as well; the query stays prepared and
// prepares again on its next run.
//
// Cached updates (inserts only): with CachedUpdates on, rows appended with Append / field
// writers / Post go into a change log instead of the database; ApplyUpdates inserts them into
// the table the statement selects from (or UpdateTableName), writing the columns that were
// assigned in each row.
//   q.SetCachedUpdates(true); q.SQL().SetText("SELECT * FROM GN_DLOGE WHERE 1 = 0"); q.Open();
//   q.Append(); q.FieldByName("TXT_ERRO").SetAsString("x"); q.Post();      // ChangeCount() 1
//   STransactionGuard tx(db);
//   if (q.ApplyUpdates(-1) == 0) { tx.Commit(); q.CommitUpdates(); }      // log now empty
// ApplyUpdates tries every row of the change log in order and marks each applied or failed; it
// changes the log itself not at all, so a caller that rolls back can simply apply again and
// every row is stored once. CommitUpdates then drops the rows that the last ApplyUpdates stored
// and keeps the failed (and untried) ones pending; CancelUpdates drops every pending row.
// Inside a transaction each row runs under a savepoint where the driver needs it (PostgreSQL),
// so a failing row does not spoil the rows around it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velora/data/sfields.h>
#include <velora/data/sparams.h>
#include <velora/data/sql_params.h>
#include <velora/data/sql_strings.h>
#include <velora/platform/api.h>

namespace velora {

class SDatabase;
class TDriverConnection;
class TDriverCursor;
class TDriverStatement;
struct TDriverParam;
struct TDriverResult;

enum class TQueryState { dsInactive, dsBrowse, dsInsert };

// Outcome of a pending row in the last ApplyUpdates.
enum class TUpdateStatus { Pending, Applied, Failed };

struct TUpdateFailure {
  std::size_t RecNo = 0;  // 1-based record number of the row in the query
  std::string Message;    // the database's error message
};

class VELORA_API SQuery {
 public:
  // A query bound to pDatabase (may be null: bind it with SetConnection before use). A query
  // may outlive its connection: it is then closed and unbound.
  explicit SQuery(SDatabase* pDatabase = nullptr);
  ~SQuery();
  SQuery(const SQuery&) = delete;
  SQuery& operator=(const SQuery&) = delete;

  // Component name (for messages).
  const std::string& Name() const noexcept { return FName; }
  void SetName(std::string pStName) { FName = std::move(pStName); }

  // Connection binding; rebinding closes the query.
  SDatabase* Connection() const noexcept { return FDatabase; }
  void SetConnection(SDatabase* pDatabase);

  // Statement lines; every change closes the query and re-reads the parameter markers (values
  // of names that remain are kept).
  TSqlStrings& SQL() noexcept { return FSQL; }
  const TSqlStrings& SQL() const noexcept { return FSQL; }

  // Parameters, by position (order of first appearance) or by name (ignoring case).
  SParams& Params();
  std::size_t ParamCount() { return Params().Count(); }
  SParam& ParamByName(std::string_view pStName) { return Params().ParamByName(pStName); }
  SParam* FindParam(std::string_view pStName) { return Params().FindParam(pStName); }

  // Failures of the statement itself (refused by the server, a value that cannot be bound) keep
  // their class and codes and name the operation, the query and its statement first:
  // "Error al abrir la consulta QryGnProgr [SELECT COD_PROG FROM GN_PROGR ...]: <driver text>"
  // ("ejecutar" for ExecSQL). A connect that fails, or a session lost inside a transaction,
  // raises the connection's own error as it is.
  //
  // Runs a statement that returns rows and moves to the first record. EDatabaseError
  // "Error al abrir la consulta: la sentencia no devuelve filas" for one that does not (the
  // statement has run then). Opening an open query does nothing.
  void Open();
  void Close() noexcept;
  bool Active() const noexcept { return FState != TQueryState::dsInactive; }
  void SetActive(bool pBoValue);
  TQueryState State() const noexcept { return FState; }

  // Runs the statement (closing the query first) and answers the rows it inserted, updated or
  // deleted.
  int64_t ExecSQL();
  // Rows affected by the last ExecSQL.
  int64_t RowsAffected() const noexcept { return FInRowsAffected; }

  // Prepares the statement (connecting first) and keeps it for every later run; preparing a
  // prepared query does nothing. SQLite reports a faulty text here; PostgreSQL on the first run,
  // which goes in one exchange before the server keeps a plan for the runs after it.
  void Prepare();
  void Unprepare() noexcept;
  bool Prepared() const noexcept { return FBoPrepared; }

  // Fields of the open query.
  SFields& Fields() noexcept { return FFields; }
  std::size_t FieldCount() const noexcept { return FFields.Count(); }
  SField* FindField(std::string_view pStName) noexcept { return FFields.FindField(pStName); }
  // EDatabaseError "Campo 'NAME' no encontrado" when absent (also when the query is closed).
  SField& FieldByName(std::string_view pStName) { return FFields.FieldByName(pStName); }

  // Rows fetched at a time. 0, the default: Open fetches every row. N > 0: Open reads through
  // a cursor of the driver (TDriverCursor), N rows at a time, and Next fetches the next N once
  // the last fetched row is passed, so that no more than N rows are held. Such a query only
  // moves forward: RecordCount and RecNo count within the rows fetched last, First and Prior
  // raise EDatabaseError once a second part has been fetched, Last while rows remain to be
  // fetched. The cursor is released at the end of the rows, by Close and when the connection
  // closes. Changing it closes the query.
  std::size_t FetchRows() const noexcept { return FInFetchRows; }
  void SetFetchRows(std::size_t pInRows);

  // Navigation over the fetched records. Eof and Bof are true on an empty or closed query.
  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const noexcept { return FBoEof; }
  bool Bof() const noexcept { return FBoBof; }
  bool IsEmpty() const noexcept { return FRows.empty(); }
  std::size_t RecordCount() const noexcept { return FRows.size(); }
  // 1-based number of the current record; 0 without one.
  std::size_t RecNo() const noexcept { return FRows.empty() ? 0 : FInCurrent + 1; }

  // Appending rows (open query). Append adds an empty row at the end and makes it current;
  // Post stores it: in the change log with CachedUpdates, else inserted at once (a failed
  // insert raises and leaves the row being appended). Cancel drops the row being appended.
  void Append();
  void Post();
  void Cancel();

  // Cached updates; changing the flag on an open query raises EDatabaseError.
  bool CachedUpdates() const noexcept { return FBoCachedUpdates; }
  void SetCachedUpdates(bool pBoValue);
  // The table appended rows go to; empty: the table after the statement's FROM.
  const std::string& UpdateTableName() const noexcept { return FUpdateTableName; }
  void SetUpdateTableName(std::string pStName) { FUpdateTableName = std::move(pStName); }

  // Rows in the change log.
  std::size_t ChangeCount() const noexcept { return FChangeLog.size(); }
  // Inserts the rows of the change log in order and answers how many failed. Stops once the
  // number of failures exceeds pInMaxErrors (-1: no limit; rows after the stop stay untried).
  // Errors of the apply itself (no table to insert into, connection failure) raise.
  int ApplyUpdates(int pInMaxErrors = -1);
  // Status of pending row pIndex (0-based in the change log) after the last ApplyUpdates.
  TUpdateStatus UpdateStatus(std::size_t pIndex) const;
  // The rows that failed in the last ApplyUpdates, in order, with their messages.
  const std::vector<TUpdateFailure>& UpdateFailures() const noexcept { return FUpdateFailures; }
  // Drops from the change log the rows the last ApplyUpdates stored; the others stay pending.
  void CommitUpdates() noexcept;
  // Drops every pending row, from the log and from the query's records.
  void CancelUpdates() noexcept;

  // For SDatabase: the connection is being destroyed; closes the query and unbinds it.
  void ConnectionDestroyed() noexcept;
  // For SDatabase: the connection closes; the driver statement goes, the query stays prepared.
  void ReleaseStatement() noexcept;

  // For SField.
  const Variant& CurrentValue(std::size_t pIndex) const;
  void SetCurrentValue(std::size_t pIndex, const Variant& pVaValue);

 private:
  struct TPendingRow {
    std::size_t Row = 0;         // index into FRows
    std::vector<bool> Assigned;  // per field: written while appended
    TUpdateStatus Status = TUpdateStatus::Pending;
  };

  SDatabase& RequireDatabase(const char* pStStep) const;
  void SqlChanged() noexcept;
  void EnsureParams();
  std::vector<TDriverParam> BindParams() const;
  TDriverResult Run(std::string_view pStOperation, bool pBoCursor = false);
  std::unique_ptr<TDriverStatement> PrepareStatement(SDatabase& pDatabase);
  void SetCurrent(std::size_t pIndex) noexcept;
  std::string TargetTable() const;
  std::string InsertText(const std::string& pStTable, const std::vector<bool>& pMask,
                         const TDriverConnection& pConnection) const;
  std::vector<bool> InsertMask(const std::vector<bool>& pAssigned) const;
  std::vector<TDriverParam> InsertParams(std::size_t pRow, const std::vector<bool>& pMask) const;

  void FetchNext();
  void ReleaseCursor() noexcept;

  std::string FName;
  SDatabase* FDatabase = nullptr;
  TSqlStrings FSQL;
  TParsedSql FParsed;
  TCommentRule FParsedRule = TCommentRule::Nested;
  std::string FParsedDriver;  // the driver FParsedRule was found for, to skip that per run
  SParams FParams;
  bool FBoParamsStale = true;
  bool FBoPrepared = false;
  std::unique_ptr<TDriverStatement> FStatement;  // kept while prepared and connected
  std::size_t FInFetchRows = 0;
  std::unique_ptr<TDriverStatement> FCursorStatement;  // an unprepared query's, while it reads
  std::unique_ptr<TDriverCursor> FCursor;              // open until its rows are done
  bool FBoPastFirstPart = false;
  TQueryState FState = TQueryState::dsInactive;
  bool FBoCachedUpdates = false;
  std::string FUpdateTableName;
  SFields FFields;
  std::vector<std::vector<Variant>> FRows;
  std::size_t FInCurrent = 0;
  bool FBoEof = true;
  bool FBoBof = true;
  int64_t FInRowsAffected = 0;
  std::vector<bool> FAppendAssigned;  // fields written in the row being appended
  std::vector<TPendingRow> FChangeLog;
  std::vector<TUpdateFailure> FUpdateFailures;
};

}  // namespace velora
