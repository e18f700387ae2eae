#include <sqlite3.h>
#include <velora/data/iso_datetime.h>
#include <velora/data/sqlite_driver.h>
#include <velora/platform/clock.h>
#include <velora/platform/text.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

namespace velora {

namespace {

struct TSqliteCloser {
  void operator()(sqlite3* pDb) const noexcept { sqlite3_close_v2(pDb); }
};
struct TStatementFinalizer {
  void operator()(sqlite3_stmt* pStmt) const noexcept { sqlite3_finalize(pStmt); }
};
using TSqliteHandle = std::unique_ptr<sqlite3, TSqliteCloser>;
using TStatementHandle = std::unique_ptr<sqlite3_stmt, TStatementFinalizer>;

// The SQLSTATE of the PostgreSQL error that means the same, so that callers test one code for
// both drivers: key and constraint violations, and a lock another connection holds.
std::string SqlStateOf(int pInExtendedCode) {
  switch (pInExtendedCode) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return "23505";
    case SQLITE_CONSTRAINT_NOTNULL: return "23502";
    case SQLITE_CONSTRAINT_FOREIGNKEY: return "23503";
    case SQLITE_CONSTRAINT_CHECK: return "23514";
    default: break;
  }
  switch (pInExtendedCode & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "55P03";
    case SQLITE_CONSTRAINT: return "23000";
    default: return {};
  }
}

[[noreturn]] void RaiseCode(const std::string& pStText, int pInExtendedCode) {
  throw ESqlError(pStText, pInExtendedCode, SqlStateOf(pInExtendedCode));
}

[[noreturn]] void Raise(sqlite3* pDb, const std::string& pStStep) {
  RaiseCode(pStStep + ": " + sqlite3_errmsg(pDb), sqlite3_extended_errcode(pDb));
}

void Exec(sqlite3* pDb, const char* pStSql, const std::string& pStStep) {
  if (sqlite3_exec(pDb, pStSql, nullptr, nullptr, nullptr) != SQLITE_OK) Raise(pDb, pStStep);
}

const char* SynchronousPragma(TSqliteSynchronous pValue) {
  switch (pValue) {
    case TSqliteSynchronous::Off: return "PRAGMA synchronous = OFF";
    case TSqliteSynchronous::Normal: return "PRAGMA synchronous = NORMAL";
    case TSqliteSynchronous::Full: break;
    case TSqliteSynchronous::Extra: return "PRAGMA synchronous = EXTRA";
  }
  return "PRAGMA synchronous = FULL";
}

// The declared type of a column, read the way the suite's schemas spell their types.
TDataType TypeOfDeclaration(const char* pStDeclared) {
  if (pStDeclared == nullptr) return ftUnknown;
  std::string type = UpperCase(pStDeclared);
  if (const auto paren = type.find('('); paren != std::string::npos) type.resize(paren);
  type = Trim(type);
  const auto has = [&](const char* pStPart) { return type.find(pStPart) != std::string::npos; };
  if (has("TIMESTAMP")) return ftTimeStamp;
  if (has("DATETIME")) return ftDateTime;
  if (type == "DATE") return ftDate;
  if (type == "TIME") return ftTime;
  if (has("BOOL")) return ftBoolean;
  if (has("BIGINT") || type == "INT8") return ftLargeint;
  if (has("SMALLINT") || type == "INT2") return ftSmallint;
  if (has("TINYINT")) return ftShortint;
  if (has("INT")) return ftInteger;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return ftWideString;
  if (has("BLOB")) return ftBlob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return ftFloat;
  if (has("MONEY")) return ftCurrency;
  if (has("NUMERIC") || has("DECIMAL")) return ftFMTBcd;
  return ftUnknown;
}

TDataType TypeOfStorage(int pInStorage) {
  switch (pInStorage) {
    case SQLITE_INTEGER: return ftLargeint;
    case SQLITE_FLOAT: return ftFloat;
    case SQLITE_BLOB: return ftBlob;
    default: return ftWideString;
  }
}

Variant IntegerOf(int64_t pValue, TDataType pType) {
  switch (pType) {
    case ftBoolean: return Variant(pValue != 0);
    case ftSmallint:
      if (pValue >= INT16_MIN && pValue <= INT16_MAX) return Variant(static_cast<int16_t>(pValue));
      break;
    case ftShortint:
      if (pValue >= INT8_MIN && pValue <= INT8_MAX) return Variant(static_cast<int8_t>(pValue));
      break;
    case ftInteger:
      if (pValue >= INT32_MIN && pValue <= INT32_MAX) return Variant(static_cast<int32_t>(pValue));
      break;
    case ftFloat: return Variant(static_cast<double>(pValue));
    case ftCurrency:
    case ftFMTBcd:
      if (pValue > INT64_MIN / 10000 && pValue < INT64_MAX / 10000)
        return Variant(TCurrency{pValue * 10000});
      break;
    default: break;
  }
  return Variant(pValue);
}

// A decimal column holds its value as a double; it reads as an exact currency when the double
// is one (at most four decimals), as the PostgreSQL driver reads numeric.
Variant FloatOf(double pValue, TDataType pType) {
  if (pType == ftCurrency || pType == ftBCD || pType == ftFMTBcd) {
    const double scaled = std::round(pValue * 10000.0);
    if (std::fabs(scaled) < 9.0e18 &&
        static_cast<double>(static_cast<int64_t>(scaled)) / 10000.0 == pValue) {
      return Variant(TCurrency{static_cast<int64_t>(scaled)});
    }
  }
  return Variant(pValue);
}

// pInStorage: the column's sqlite3_column_type.
Variant ReadValue(sqlite3_stmt* pStmt, int pInColumn, int pInStorage, TDataType pType) {
  switch (pInStorage) {
    case SQLITE_NULL: return Variant::Null();
    case SQLITE_INTEGER: return IntegerOf(sqlite3_column_int64(pStmt, pInColumn), pType);
    case SQLITE_FLOAT: return FloatOf(sqlite3_column_double(pStmt, pInColumn), pType);
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(pStmt, pInColumn));
      return Variant(std::string(bytes ? bytes : "",
                                 static_cast<std::size_t>(sqlite3_column_bytes(pStmt, pInColumn))));
    }
    default: break;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, pInColumn));
  std::string value(text ? text : "",
                    static_cast<std::size_t>(sqlite3_column_bytes(pStmt, pInColumn)));
  if (pType == ftDate || pType == ftTime || pType == ftDateTime || pType == ftTimeStamp) {
    if (const std::optional<TDateTime> date = ParseIsoDateTime(value)) return Variant(*date);
  }
  return Variant(std::move(value));
}

// pBoKeep: SQLite keeps its own copy of a text, since the value goes before the statement's
// last step (a cursor's); otherwise it reads the caller's text in place.
void Bind(sqlite3* pDb, sqlite3_stmt* pStmt, int pInIndex, const TDriverParam& pParam,
          bool pBoKeep) {
  const Variant& value = pParam.Value;
  int rc = SQLITE_OK;
  switch (value.Type()) {
    case TVarType::Empty:
    case TVarType::Null: rc = sqlite3_bind_null(pStmt, pInIndex); break;
    case TVarType::ShortInt:
    case TVarType::Byte:
    case TVarType::SmallInt:
    case TVarType::Word:
    case TVarType::Integer:
    case TVarType::LongWord:
    case TVarType::Int64: rc = sqlite3_bind_int64(pStmt, pInIndex, value.AsInt64()); break;
    case TVarType::Boolean:
      rc = sqlite3_bind_int(pStmt, pInIndex, value.AsBoolean() ? 1 : 0);
      break;
    case TVarType::Single:
    case TVarType::Double:
    case TVarType::Currency: rc = sqlite3_bind_double(pStmt, pInIndex, value.AsDouble()); break;
    case TVarType::Date: {
      const TIsoForm form = pParam.DataType == ftDate   ? TIsoForm::Date
                            : pParam.DataType == ftTime ? TIsoForm::Time
                                                        : TIsoForm::DateTime;
      const std::string text = FormatIsoDateTime(value.AsDateTime(), form);
      rc = sqlite3_bind_text(pStmt, pInIndex, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
      break;
    }
    case TVarType::String: {
      const std::string& text = *value.HeldText();
      const auto lifetime = pBoKeep ? SQLITE_TRANSIENT : SQLITE_STATIC;
      rc = pParam.DataType == ftBlob
               ? sqlite3_bind_blob(pStmt, pInIndex, text.data(), static_cast<int>(text.size()),
                                   lifetime)
               : sqlite3_bind_text(pStmt, pInIndex, text.data(), static_cast<int>(text.size()),
                                   lifetime);
      break;
    }
    case TVarType::Array:
      throw ESqlError("Error al asignar el parámetro " + std::to_string(pInIndex) +
                      ": un arreglo no puede ir como parámetro");
  }
  if (rc != SQLITE_OK) Raise(pDb, "Error al asignar el parámetro " + std::to_string(pInIndex));
}

// The deadline of the statement running on a connection with a statement timeout; the
// progress handler interrupts the statement once it has passed. Between runs there is none, so
// that the schema SQLite reads while it prepares a statement is never cut short.
struct TStatementClock {
  std::chrono::milliseconds Timeout{0};
  std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();

  // The deadline of one run, from its start to its end.
  class TRun {
   public:
    explicit TRun(TStatementClock& pClock) noexcept : FClock(pClock) {
      if (FClock.Timeout.count() > 0)
        FClock.Deadline = std::chrono::steady_clock::now() + FClock.Timeout;
    }
    ~TRun() { FClock.Deadline = std::chrono::steady_clock::time_point::max(); }
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

   private:
    TStatementClock& FClock;
  };
  static int Progress(void* pClock) noexcept {
    const auto* clock = static_cast<const TStatementClock*>(pClock);
    return std::chrono::steady_clock::now() > clock->Deadline ? 1 : 0;
  }
};

class TSqliteStatement final : public TDriverStatement {
 public:
  // pInMaxResultBytes: the bytes of values the rows may hold in all (0: no bound).
  TSqliteStatement(sqlite3* pDb, TStatementHandle pStmt, TStatementClock& pClock,
                   std::size_t pInMaxResultBytes)
      : FDb(pDb), FStmt(std::move(pStmt)), FClock(pClock), FInMaxResultBytes(pInMaxResultBytes) {}

  TDriverResult Execute(const std::vector<TDriverParam>& pParams) override {
    TDriverResult result = Start(pParams, false);
    // sqlite3_changes64 keeps the count of the last insert, update or delete, so a statement
    // that changed nothing (DDL, a write that matched no row) is told by the total not moving.
    const sqlite3_int64 totalBefore = sqlite3_total_changes64(FDb);
    Step(result, std::numeric_limits<std::size_t>::max());
    sqlite3_stmt* stmt = FStmt.get();
    result.RowsAffected = sqlite3_stmt_readonly(stmt) || sqlite3_total_changes64(FDb) == totalBefore
                              ? 0
                              : sqlite3_changes64(FDb);
    sqlite3_reset(stmt);
    return result;
  }

  std::unique_ptr<TDriverCursor> OpenCursor(const std::vector<TDriverParam>& pParams) override;

  // Binds the values and answers the columns, before the first step. pBoKeep: pParams go
  // before the last step (see Bind).
  TDriverResult Start(const std::vector<TDriverParam>& pParams, bool pBoKeep) {
    sqlite3_stmt* stmt = FStmt.get();
    sqlite3_reset(stmt);
    const int paramCount = sqlite3_bind_parameter_count(stmt);
    // A marker left without a value reads as null, not as the last run's value.
    if (pParams.size() < static_cast<std::size_t>(paramCount)) sqlite3_clear_bindings(stmt);
    for (int i = 1; i <= paramCount && static_cast<std::size_t>(i) <= pParams.size(); ++i) {
      Bind(FDb, stmt, i, pParams[static_cast<std::size_t>(i - 1)], pBoKeep);
    }
    TDriverResult result;
    const int columnCount = sqlite3_column_count(stmt);
    result.HasRows = columnCount > 0;
    for (int c = 0; c < columnCount; ++c) {
      const char* name = sqlite3_column_name(stmt, c);
      result.Columns.push_back(
          {name ? name : "", TypeOfDeclaration(sqlite3_column_decltype(stmt, c))});
    }
    return result;
  }

  // Steps up to pInMaxRows rows into pResult, within one deadline and one bound of bytes;
  // answers true when the statement is done.
  bool Step(TDriverResult& pResult, std::size_t pInMaxRows) {
    sqlite3_stmt* stmt = FStmt.get();
    const int columnCount = static_cast<int>(pResult.Columns.size());
    const TStatementClock::TRun run(FClock);
    std::size_t bytes = 0;
    while (pResult.Rows.size() < pInMaxRows) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) return true;
      if (rc != SQLITE_ROW) {
        std::string message = sqlite3_errmsg(FDb);
        const int code = sqlite3_extended_errcode(FDb);
        if (code == SQLITE_INTERRUPT && FClock.Timeout.count() > 0) {
          message = "la sentencia superó el tiempo máximo de " +
                    std::to_string(FClock.Timeout.count()) + " ms";
        }
        sqlite3_reset(stmt);
        RaiseCode("Error al ejecutar la sentencia: " + message, code);
      }
      std::vector<Variant> row;
      row.reserve(static_cast<std::size_t>(columnCount));
      for (int c = 0; c < columnCount; ++c) {
        TDriverColumn& column = pResult.Columns[static_cast<std::size_t>(c)];
        const int storage = sqlite3_column_type(stmt, c);
        // A column without declared type (an expression) takes the type of its first value.
        if (column.DataType == ftUnknown && storage != SQLITE_NULL) {
          column.DataType = TypeOfStorage(storage);
        }
        row.push_back(ReadValue(stmt, c, storage, column.DataType));
        if (FInMaxResultBytes > 0) {
          bytes += 16;
          if (storage == SQLITE_TEXT || storage == SQLITE_BLOB)
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        }
      }
      if (FInMaxResultBytes > 0 && bytes > FInMaxResultBytes) {
        sqlite3_reset(stmt);
        throw ESqlError("Error al ejecutar la sentencia: el resultado supera el límite de " +
                        std::to_string(FInMaxResultBytes) + " bytes");
      }
      pResult.Rows.push_back(std::move(row));
    }
    return false;
  }

  void Reset() noexcept { sqlite3_reset(FStmt.get()); }

 private:
  sqlite3* FDb;
  TStatementHandle FStmt;
  TStatementClock& FClock;
  std::size_t FInMaxResultBytes;
};

// Steps through the rows of its statement; the columns (and the types the first values gave
// them) stay those of the first fetch.
class TSqliteCursor final : public TDriverCursor {
 public:
  TSqliteCursor(TSqliteStatement& pStatement, const std::vector<TDriverParam>& pParams)
      : FStatement(pStatement), FColumns(pStatement.Start(pParams, true)) {}
  ~TSqliteCursor() override { FStatement.Reset(); }
  TSqliteCursor(const TSqliteCursor&) = delete;
  TSqliteCursor& operator=(const TSqliteCursor&) = delete;

  TDriverResult Fetch(std::size_t pRows) override {
    TDriverResult part;
    part.HasRows = FColumns.HasRows;
    part.Columns = FColumns.Columns;
    if (FBoDone) return part;
    part.Rows.reserve(pRows);
    FBoDone = FStatement.Step(part, pRows);
    FColumns.Columns = part.Columns;
    if (FBoDone) FStatement.Reset();
    return part;
  }

 private:
  TSqliteStatement& FStatement;
  TDriverResult FColumns;  // no rows
  bool FBoDone = false;
};

std::unique_ptr<TDriverCursor> TSqliteStatement::OpenCursor(
    const std::vector<TDriverParam>& pParams) {
  return std::make_unique<TSqliteCursor>(*this, pParams);
}

// What a read-only connection lets a statement do: read (but not the hidden tables), call
// functions, recurse, and the transaction statements of the connection itself. Everything else
// (writes, DDL, PRAGMA, ATTACH) is refused while the statement is prepared.
struct TReadOnlyPolicy {
  std::vector<std::string> HiddenTables;  // upper case

  static int Authorize(void* pPolicy, int pInAction, const char* pStArg1, const char*, const char*,
                       const char*) noexcept {
    const auto* policy = static_cast<const TReadOnlyPolicy*>(pPolicy);
    switch (pInAction) {
      case SQLITE_READ: {
        if (pStArg1 == nullptr) return SQLITE_OK;
        const std::string table = UpperCase(pStArg1);
        for (const std::string& hidden : policy->HiddenTables) {
          if (table == hidden) return SQLITE_DENY;
        }
        return SQLITE_OK;
      }
      case SQLITE_SELECT:
      case SQLITE_FUNCTION:
      case SQLITE_RECURSIVE:
      case SQLITE_TRANSACTION:
      case SQLITE_SAVEPOINT: return SQLITE_OK;
      default: return SQLITE_DENY;
    }
  }
};

// CHR(n): the character of code point n.
void ChrFunction(sqlite3_context* pContext, int, sqlite3_value** pArgs) {
  if (sqlite3_value_type(pArgs[0]) == SQLITE_NULL) {
    sqlite3_result_null(pContext);
    return;
  }
  const sqlite3_int64 code = sqlite3_value_int64(pArgs[0]);
  if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    sqlite3_result_error(pContext, "CHR: código de carácter fuera de rango", -1);
    return;
  }
  const std::string text = Utf8Encode(static_cast<char32_t>(code));
  sqlite3_result_text(pContext, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// GETDATE() and NOW(): the local date and time of the process clock.
void NowFunction(sqlite3_context* pContext, int, sqlite3_value**) {
  const std::string text = FormatIsoDateTime(Now(), TIsoForm::DateTime);
  sqlite3_result_text(pContext, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The markers as SQLite reads the statement must be exactly the placeholders ?1 .. ?N that the
// caller binds: any other (a marker of SQLite's own forms, ?, ?5, :1, $A, @A, or a :NAME that
// the caller's scan took for a comment) would run as NULL without a word, so it is an error
// naming it.
void CheckMarkers(sqlite3_stmt* pStmt, std::size_t pParamCount) {
  const auto unbound = [](const std::string& pStName) {
    return ESqlError("Error al preparar la sentencia: el parámetro '" + pStName +
                     "' de la sentencia no tiene valor");
  };
  const int count = sqlite3_bind_parameter_count(pStmt);
  bool boNameless = false;
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(pStmt, i);
    if (static_cast<std::size_t>(i) <= pParamCount && name != nullptr &&
        name == "?" + std::to_string(i))
      continue;
    // A nameless index is a bare "?", or a gap below a higher "?N" that is named further on.
    if (name != nullptr) throw unbound(name);
    boNameless = true;
  }
  if (boNameless) throw unbound("?");
}

class TSqliteConnection final : public TDriverConnection {
 public:
  explicit TSqliteConnection(const TDatabaseSettings& pSettings) {
    // SQLite's memory statistics take one mutex of the process at every allocation, which
    // serializes all its connections (the runs side by side); nothing here reads them. The
    // setting counts only before SQLite initializes, so the first connection makes it.
    [[maybe_unused]] static const bool kNoMemoryStatistics =
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    if (pSettings.Database.empty()) throw ESqlError("no se indicó el archivo de la base de datos");
    FBoReadOnly = pSettings.ReadOnly;
    // A mistyped path must not become an empty database that fails later with "no such table".
    std::error_code missing;
    if ((!pSettings.CreateDatabase || pSettings.ReadOnly) && pSettings.Database != ":memory:" &&
        !std::filesystem::exists(pSettings.Database, missing)) {
      RaiseCode("no existe el archivo de la base de datos " + pSettings.Database, SQLITE_CANTOPEN);
    }
    sqlite3* db = nullptr;
    const int openFlags =
        pSettings.ReadOnly
            ? SQLITE_OPEN_READONLY
            : SQLITE_OPEN_READWRITE | (pSettings.CreateDatabase ? SQLITE_OPEN_CREATE : 0);
    const int rc =
        sqlite3_open_v2(pSettings.Database.c_str(), &db, openFlags | SQLITE_OPEN_NOMUTEX, nullptr);
    FDb.reset(db);
    if (rc != SQLITE_OK) {
      const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      RaiseCode(message, rc);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, pSettings.BusyTimeoutMs);
    // A read-only connection cannot switch the journal; the writers' connections have set it.
    if (!pSettings.ReadOnly) {
      Exec(db, "PRAGMA journal_mode = WAL", "Error al configurar la conexión");
      // Set even at its default, so that the durability never depends on how SQLite was built.
      Exec(db, SynchronousPragma(pSettings.Synchronous), "Error al configurar la conexión");
    }
    Exec(db, "PRAGMA foreign_keys = ON", "Error al configurar la conexión");
    constexpr int kFlags = SQLITE_UTF8;
    if (sqlite3_create_function_v2(db, "CHR", 1, kFlags | SQLITE_DETERMINISTIC, nullptr,
                                   ChrFunction, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(db, "GETDATE", 0, kFlags, nullptr, NowFunction, nullptr, nullptr,
                                   nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(db, "NOW", 0, kFlags, nullptr, NowFunction, nullptr, nullptr,
                                   nullptr) != SQLITE_OK) {
      Raise(db, "Error al configurar la conexión");
    }
    if (pSettings.InterruptAfterMs > 0) {
      FClock.Timeout = std::chrono::milliseconds(pSettings.InterruptAfterMs);
      sqlite3_progress_handler(db, 1000, &TStatementClock::Progress, &FClock);
    }
    if (pSettings.ReadOnly) {
      for (const std::string& table : pSettings.HiddenTables)
        FPolicy.HiddenTables.push_back(UpperCase(table));
      sqlite3_set_authorizer(db, &TReadOnlyPolicy::Authorize, &FPolicy);
      // fts3_tokenizer would answer the address of a tokenizer inside the library.
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
      if (pSettings.MaxResultBytes > 0) {
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, pSettings.MaxResultBytes);
        FInMaxResultBytes = static_cast<std::size_t>(pSettings.MaxResultBytes);
      }
    }
  }

  std::string Placeholder(std::size_t pIndex) const override {
    return "?" + std::to_string(pIndex);
  }

  std::unique_ptr<TDriverStatement> Prepare(const std::string& pStSql,
                                            std::size_t pParamCount) override {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(FDb.get(), pStSql.c_str(), static_cast<int>(pStSql.size()), &raw,
                           &tail) != SQLITE_OK) {
      Raise(FDb.get(), "Error al preparar la sentencia");
    }
    TStatementHandle stmt(raw);
    if (!stmt) throw ESqlError("Error al preparar la sentencia: la sentencia está vacía");
    // Only one statement per text: a second one would otherwise be ignored without a word.
    const char* end = pStSql.c_str() + pStSql.size();
    if (tail != nullptr && tail < end) {
      sqlite3_stmt* next = nullptr;
      const int rc =
          sqlite3_prepare_v2(FDb.get(), tail, static_cast<int>(end - tail), &next, nullptr);
      const TStatementHandle nextHandle(next);
      if (rc != SQLITE_OK || next != nullptr) {
        throw ESqlError("Error al preparar la sentencia: el texto contiene más de una sentencia");
      }
    }
    CheckMarkers(stmt.get(), pParamCount);
    return std::make_unique<TSqliteStatement>(FDb.get(), std::move(stmt), FClock,
                                              FInMaxResultBytes);
  }

  void StartTransaction(int) override {
    // SQLite transactions are serializable whatever the level asked for. A read-only
    // connection never takes the write lock.
    Exec(FDb.get(), FBoReadOnly ? "BEGIN" : "BEGIN IMMEDIATE", "Error al iniciar la transacción");
  }
  void Commit() override { Exec(FDb.get(), "COMMIT", "Error al confirmar la transacción"); }
  void Rollback() override { Exec(FDb.get(), "ROLLBACK", "Error al deshacer la transacción"); }
  bool InTransaction() const override { return sqlite3_get_autocommit(FDb.get()) == 0; }
  std::size_t MaxParamCount() const noexcept override {
    return static_cast<std::size_t>(sqlite3_limit(FDb.get(), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
  }

  void Savepoint(const std::string& pStName) override {
    Exec(FDb.get(), ("SAVEPOINT " + pStName).c_str(), "Error al crear el punto de guardado");
  }
  void ReleaseSavepoint(const std::string& pStName) override {
    Exec(FDb.get(), ("RELEASE SAVEPOINT " + pStName).c_str(),
         "Error al liberar el punto de guardado");
  }
  void RollbackToSavepoint(const std::string& pStName) override {
    Exec(FDb.get(), ("ROLLBACK TO SAVEPOINT " + pStName).c_str(),
         "Error al volver al punto de guardado");
  }

 private:
  // Declared before the handle: the handle's callbacks point at them until it is closed.
  TStatementClock FClock;
  TReadOnlyPolicy FPolicy;
  bool FBoReadOnly = false;
  std::size_t FInMaxResultBytes = 0;
  TSqliteHandle FDb;
};

}  // namespace

std::unique_ptr<TDriverConnection> ConnectSqlite(const TDatabaseSettings& pSettings) {
  return std::make_unique<TSqliteConnection>(pSettings);
}

}  // namespace velora
