/*
 * Runs a statement on an attached connection, holds its rows in memory to walk through, and
 * inserts appended rows into a table. Open and ExecSQL go through Run, which parses markers when
 * needed, binds the values and executes a kept or one-off statement. With a fetch size set, a
 * cursor delivers the rows in parts, each replacing the one before, so going back ends with the
 * first part. Post inserts an appended row at once or, with cached updates, logs it for
 * ApplyUpdates; CommitUpdates and CancelUpdates then settle the log. Changing the SQL or the
 * connection closes the query and discards all of this.
 */
#include <velora/data/squery.h>

#include <algorithm>
#include <map>

#include <velora/data/list_index.h>
#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

// Each appended row is inserted under this savepoint where a failure would spoil the
// transaction (PostgreSQL).
constexpr const char* kApplySavepoint = "VELORA_APPLY_ROW";

// The type a value is bound as: the declared type, or the value's own for an untyped one.
TDriverParam MakeDriverParam(TDataType pType, const Variant& pVaValue, const std::string& pStName) {
  TDataType type = pType;
  if (type == ftUnknown || type == ftVariant) type = DataTypeOfVariant(pVaValue.Type());
  // Tested before the unknown-type error below, so a null without a declared type is bound as null
  // instead of raising.
  if (pVaValue.IsEmptyOrNull()) return {type, Variant::Null()};
  if (type == ftUnknown) {
    throw EDatabaseError("Error al asignar el parámetro '" + pStName +
                         "': tipo de valor no admitido (" + VarTypeName(pVaValue.Type()) + ")");
  }
  return {type, ConvertToDataType(pVaValue, type)};
}

}  // namespace

// The callback captures this, so it holds for this object at this address. It is set before the
// connection, and from then on each change of the text resets the query.
SQuery::SQuery(SDatabase* pDatabase) {
  FSQL.SetOnChange([this] { SqlChanged(); });
  SetConnection(pDatabase);
}

SQuery::~SQuery() {
  if (FDatabase != nullptr) FDatabase->Detach(this);
}

// Rows, cursor and statement belong to the old connection and go first. Attaching to the new
// database before detaching from the old one means that a failing Attach leaves the query
// registered where it was. Parameters are not touched here: EnsureParams notices a different
// driver by itself.
void SQuery::SetConnection(SDatabase* pDatabase) {
  if (pDatabase == FDatabase) return;
  Close();
  Unprepare();
  if (pDatabase != nullptr) pDatabase->Attach(this);
  if (FDatabase != nullptr) FDatabase->Detach(this);
  FDatabase = pDatabase;
}

// Clearing the pointer keeps the destructor from calling Detach on a database that is gone.
void SQuery::ConnectionDestroyed() noexcept {
  Close();
  Unprepare();
  FDatabase = nullptr;
}

// FBoPrepared stays set, so the next Run prepares the statement again on the new session. Rows
// already read in full stay open, since without a cursor they no longer need the connection.
void SQuery::ReleaseStatement() noexcept {
  // A cursor reads on the connection: it cannot go on without it.
  if (FCursor) Close();
  FStatement.reset();
}

// Parsing is put off until EnsureParams, so a text built up in several changes is parsed once,
// when it is first needed.
void SQuery::SqlChanged() noexcept {
  Close();
  Unprepare();
  FBoParamsStale = true;
}

// Parses again when the text changed or when the driver's comment rule differs from the one last
// used. The driver name is stored before the rules are compared, so two drivers with the same rule
// cost one comparison and later calls leave at the first test.
void SQuery::EnsureParams() {
  // The markers are those the connection's engine sees, so its comment rule counts too.
  static const std::string kNoDriver;
  const std::string& driver = FDatabase != nullptr ? FDatabase->DriverName() : kNoDriver;
  if (!FBoParamsStale && driver == FParsedDriver) return;
  const TCommentRule rule = CommentRuleOf(driver);
  FParsedDriver = driver;
  if (!FBoParamsStale && rule == FParsedRule) return;
  FParsedRule = rule;
  FParsed = ParseSqlParams(FSQL.Text(), rule);
  FParams.Rebuild(FParsed.Names);
  FBoParamsStale = false;
}

SParams& SQuery::Params() {
  EnsureParams();
  return FParams;
}

SDatabase& SQuery::RequireDatabase(const char* pStStep) const {
  if (FDatabase == nullptr) {
    throw EDatabaseError(std::string(pStStep) + ": la consulta " + FName + " no tiene conexión");
  }
  return *FDatabase;
}

// Relies on EnsureParams having run, as it does in Run; being const, it cannot refresh a stale
// list itself.
std::vector<TDriverParam> SQuery::BindParams() const {
  std::vector<TDriverParam> params;
  params.reserve(FParams.Count());
  for (std::size_t i = 0; i < FParams.Count(); ++i) {
    const SParam& param = FParams[i];
    params.push_back(MakeDriverParam(param.DataType(), param.Value(), param.Name()));
  }
  return params;
}

namespace {

// Code points of a statement quoted in a message.
constexpr std::size_t kQuotedStatementLength = 300;

// "Error al abrir la consulta QryGnProgr [SELECT COD_PROG FROM GN_PROGR ...]: ": the operation,
// the query and its statement on one line, blanks run together. The text holds no values: they
// travel as parameters.
std::string StatementStep(std::string_view pStOperation, const std::string& pStName,
                          const std::string& pStSql) {
  std::string statement;
  for (const char ch : pStSql) {
    // The cast matters where char is signed: the bytes of accented letters would be negative and
    // count as blanks. A text such as "SELECT A", line break, two spaces, "FROM T" comes out as
    // "SELECT A FROM T".
    const bool blank = static_cast<unsigned char>(ch) <= ' ';
    if (blank && (statement.empty() || statement.back() == ' ')) continue;
    statement += blank ? ' ' : ch;
  }
  if (!statement.empty() && statement.back() == ' ') statement.pop_back();
  // Length and cut are counted in code points, so a multi-byte character is not split.
  if (Utf8Length(statement) > kQuotedStatementLength)
    statement = Utf8Left(statement, kQuotedStatementLength) + "...";
  std::string step = "Error al ";
  step.append(pStOperation).append(" la consulta ");
  if (!pStName.empty()) step.append(pStName).append(" ");
  return step.append("[").append(statement).append("]: ");
}

}  // namespace

// Replaces the parsed markers with the connection's own placeholders, so the parse has to be
// current before the text is rewritten.
std::unique_ptr<TDriverStatement> SQuery::PrepareStatement(SDatabase& pDatabase) {
  EnsureParams();
  TDriverConnection& connection = pDatabase.DriverConnection();
  const std::string text = RewriteSqlParams(
      FSQL.Text(), FParsed, [&](std::size_t pIndex) { return connection.Placeholder(pIndex); });
  return connection.Prepare(text, FParsed.Names.size());
}

void SQuery::Prepare() {
  SDatabase& database = RequireDatabase("Error al preparar la sentencia");
  if (FStatement) return;
  FStatement = PrepareStatement(database);
  // Set after preparing succeeded: when that throws, Run goes on using one-off statements.
  FBoPrepared = true;
}

void SQuery::Unprepare() noexcept {
  if (FCursor && !FCursorStatement) Close();  // it reads through the prepared statement
  FStatement.reset();
  FBoPrepared = false;
}

// Common path of Open and ExecSQL. A prepared query reuses FStatement; otherwise a statement is
// made for this run alone. Binding comes before the try block, so a value that cannot be converted
// raises its own error without the statement prefix.
TDriverResult SQuery::Run(std::string_view pStOperation, bool pBoCursor) {
  SDatabase& database = RequireDatabase("Error al ejecutar la sentencia");
  EnsureParams();
  const std::vector<TDriverParam> params = BindParams();
  // Asking for the live connection first replaces a lost session, and releases what was kept on
  // it. Outside the prefix: a connection that cannot be made is no failure of the statement.
  database.DriverConnection();
  try {
    TDriverStatement* statement = nullptr;
    if (FBoPrepared) {
      // Kept across runs; prepared again after the connection was closed and opened.
      if (!FStatement) FStatement = PrepareStatement(database);
      statement = FStatement.get();
    }
    if (!pBoCursor) {
      if (statement == nullptr) return PrepareStatement(database)->Execute(params);
      return statement->Execute(params);
    }
    if (statement == nullptr) {
      // Kept in a member because the cursor reads through it after this method has returned.
      FCursorStatement = PrepareStatement(database);
      statement = FCursorStatement.get();
    }
    FCursor = statement->OpenCursor(params);
    TDriverResult part = FCursor->Fetch(FInFetchRows);
    // A part shorter than asked for is the last one. With a fetch size of 100, 40 rows release the
    // cursor at once, while exactly 100 keep it, and the next fetch may then bring none.
    if (!part.HasRows || part.Rows.size() < FInFetchRows) ReleaseCursor();
    return part;
  } catch (Exception& e) {
    ReleaseCursor();
    // The same error, saying which operation on which statement failed.
    e.AddPrefix(StatementStep(pStOperation, FName, FSQL.Text()));
    throw;
  }
}

// The cursor goes before the statement it reads through.
void SQuery::ReleaseCursor() noexcept {
  FCursor.reset();
  FCursorStatement.reset();
}

// Closes first because the end of a cursor is recognised by comparing the size of a part with this
// number. Zero reads the whole result in one run.
void SQuery::SetFetchRows(std::size_t pInRows) {
  Close();
  FInFetchRows = pInRows;
}

// The next part of a query read through a cursor, converted as Open converted the first.
void SQuery::FetchNext() {
  // Needs an open cursor. If the fetch fails, the cursor is released but the previous part and the
  // current position stay as they were.
  TDriverResult part;
  try {
    part = FCursor->Fetch(FInFetchRows);
  } catch (Exception& e) {
    ReleaseCursor();
    e.AddPrefix(StatementStep("leer", FName, FSQL.Text()));
    throw;
  }
  if (part.Rows.size() < FInFetchRows) ReleaseCursor();
  for (std::size_t i = 0; i < FFields.Count() && i < part.Columns.size(); ++i) {
    // Field types were fixed by Open, while a later part may report another type for the same
    // column; its values are converted so that a field keeps one type throughout.
    const TDataType type = FFields[i].DataType();
    if (type != part.Columns[i].DataType && type != ftUnknown) {
      for (auto& row : part.Rows) row[i] = ConvertToDataType(row[i], type);
    }
  }
  FRows = std::move(part.Rows);
  FInCurrent = 0;
  FBoPastFirstPart = true;
}

void SQuery::Open() {
  if (Active()) return;
  TDriverResult result = Run("abrir", FInFetchRows > 0);
  // The statement has already been executed at this point, so the error does not undo what it did.
  if (!result.HasRows) {
    throw EDatabaseError("Error al abrir la consulta: la sentencia no devuelve filas");
  }
  FFields.Clear();
  for (std::size_t i = 0; i < result.Columns.size(); ++i) {
    const TDriverColumn& column = result.Columns[i];
    // The database may map a driver type to another one; the rows are converted along with it so
    // that values and field type agree.
    const TDataType type = FDatabase->MapType(column.DataType);
    if (type != column.DataType) {
      for (auto& row : result.Rows) row[i] = ConvertToDataType(row[i], type);
    }
    FFields.Add(std::make_unique<SField>(*this, i, column.Name, type));
  }
  FRows = std::move(result.Rows);
  FChangeLog.clear();
  FUpdateFailures.clear();
  // Has to precede First, which refuses a closed query.
  FState = TQueryState::dsBrowse;
  First();
}

// Drops logged rows that were not applied and an append in progress, without posting them. A
// prepared statement survives, so the query can be opened again without preparing. Both end flags
// are set, so a loop that runs until Eof stops at once.
void SQuery::Close() noexcept {
  ReleaseCursor();
  FBoPastFirstPart = false;
  FState = TQueryState::dsInactive;
  FFields.Clear();
  FRows.clear();
  FChangeLog.clear();
  FUpdateFailures.clear();
  FAppendAssigned.clear();
  FInCurrent = 0;
  FBoEof = true;
  FBoBof = true;
}

void SQuery::SetActive(bool pBoValue) {
  if (pBoValue) {
    Open();
  } else {
    Close();
  }
}

int64_t SQuery::ExecSQL() {
  // Without a cursor argument Run executes directly; closing first means that open rows and
  // pending changes are lost.
  Close();
  FInRowsAffected = Run("ejecutar").RowsAffected;
  return FInRowsAffected;
}

// Sets both flags for an empty result and clears both otherwise, so Last sets its flag after this
// call.
void SQuery::SetCurrent(std::size_t pIndex) noexcept {
  FInCurrent = pIndex;
  FBoBof = FRows.empty();
  FBoEof = FRows.empty();
}

namespace {

void CheckOpen(bool pBoActive, const char* pStStep) {
  if (!pBoActive) throw EDatabaseError(std::string(pStStep) + ": la consulta está cerrada");
}

}  // namespace

namespace {

// The callers pass different conditions: First and Prior fail once a later part has replaced the
// first, Last fails while a cursor is still open, because the last row is not known yet.
void CheckRewind(bool pBoCannot) {
  if (pBoCannot) throw EDatabaseError("Error al recorrer la consulta: la consulta solo avanza");
}

}  // namespace

void SQuery::First() {
  CheckOpen(Active(), "Error al recorrer la consulta");
  CheckRewind(FBoPastFirstPart);
  if (FState == TQueryState::dsInsert) Post();
  SetCurrent(0);
}

// Moves within the rows in memory, then tries the next part, then reports the end. At the end the
// position stays on the last row: with three rows the index remains 2 and only Eof changes.
void SQuery::Next() {
  CheckOpen(Active(), "Error al recorrer la consulta");
  if (FState == TQueryState::dsInsert) Post();
  // Adding to the index rather than subtracting from the size keeps an empty result from wrapping
  // around: 0 + 1 < 0 is false.
  if (FInCurrent + 1 < FRows.size()) {
    ++FInCurrent;
    FBoBof = false;
    return;
  }
  if (FCursor) {
    FetchNext();
    // An empty part follows when the row count is a multiple of the fetch size, for example the
    // third fetch of 200 rows at 100 each. The rows are then gone from memory and fields read as
    // null.
    if (!FRows.empty()) {
      FBoBof = false;
      return;
    }
  }
  FBoEof = true;
}

void SQuery::Prior() {
  CheckOpen(Active(), "Error al recorrer la consulta");
  CheckRewind(FBoPastFirstPart);
  if (FState == TQueryState::dsInsert) Post();
  if (FInCurrent > 0 && !FRows.empty()) {
    --FInCurrent;
    FBoEof = false;
  } else {
    FBoBof = true;
  }
}

void SQuery::Last() {
  CheckOpen(Active(), "Error al recorrer la consulta");
  CheckRewind(FCursor != nullptr);
  if (FState == TQueryState::dsInsert) Post();
  SetCurrent(FRows.empty() ? 0 : FRows.size() - 1);
  FBoEof = true;
}

// The result refers into the row itself and is valid until the rows change; the static null gives
// an empty result something lasting to refer to.
const Variant& SQuery::CurrentValue(std::size_t pIndex) const {
  static const Variant kNull = Variant::Null();
  CheckOpen(Active(), "Error al leer el campo");
  if (FRows.empty()) return kNull;
  const std::vector<Variant>& row = FRows[FInCurrent];
  if (pIndex >= row.size()) RaiseListIndex(pIndex);
  return row[pIndex];
}

void SQuery::SetCurrentValue(std::size_t pIndex, const Variant& pVaValue) {
  if (FState != TQueryState::dsInsert) {
    throw EDatabaseError("Error al asignar el campo '" + FFields[pIndex].FieldName() +
                         "': la consulta no está en modo de inserción");
  }
  FRows[FInCurrent].at(pIndex) = pVaValue;
  // Marks the column as written, even when the value is null. Columns left unmarked are omitted
  // from the INSERT, so the table's defaults apply to them.
  FAppendAssigned.at(pIndex) = true;
}

// A previous append still open is posted first, and if that fails no new row is added.
void SQuery::Append() {
  CheckOpen(Active(), "Error al agregar el registro");
  if (FState == TQueryState::dsInsert) Post();
  FRows.emplace_back(FFields.Count(), Variant::Null());
  FAppendAssigned.assign(FFields.Count(), false);
  FInCurrent = FRows.size() - 1;
  FBoEof = false;
  FBoBof = false;
  FState = TQueryState::dsInsert;
}

// The insert state ends after the row was logged or stored. When the insert fails, the row and its
// assigned marks remain, so the caller can correct it and post again, or cancel.
void SQuery::Post() {
  if (FState != TQueryState::dsInsert) {
    throw EDatabaseError("Error al grabar el registro: la consulta no está en modo de inserción");
  }
  if (FBoCachedUpdates) {
    FChangeLog.push_back({FInCurrent, FAppendAssigned, TUpdateStatus::Pending});
  } else {
    SDatabase& database = RequireDatabase("Error al grabar el registro");
    const std::string table = TargetTable();
    TDriverConnection& connection = database.DriverConnection();
    const std::vector<bool> mask = InsertMask(FAppendAssigned);
    const std::vector<TDriverParam> params = InsertParams(FInCurrent, mask);
    connection.Prepare(InsertText(table, mask, connection), params.size())->Execute(params);
  }
  FAppendAssigned.clear();
  FState = TQueryState::dsBrowse;
}

// The row being inserted is the last one, so removing the back is enough. The position moves to
// the new last row, not to where it was before Append.
void SQuery::Cancel() {
  if (FState != TQueryState::dsInsert) return;
  FRows.pop_back();
  FAppendAssigned.clear();
  FState = TQueryState::dsBrowse;
  SetCurrent(FRows.empty() ? 0 : FRows.size() - 1);
}

void SQuery::SetCachedUpdates(bool pBoValue) {
  if (pBoValue == FBoCachedUpdates) return;
  if (Active()) {
    throw EDatabaseError("Error al cambiar el modo de actualización: la consulta está abierta");
  }
  FBoCachedUpdates = pBoValue;
}

std::string SQuery::TargetTable() const {
  if (!FUpdateTableName.empty()) {
    // The name becomes part of the SQL text, where it cannot travel as a parameter, so it has to
    // be a valid identifier.
    if (!IsSqlIdentifier(FUpdateTableName, true)) {
      throw EDatabaseError("Error al aplicar los cambios: nombre de tabla no válido '" +
                           FUpdateTableName + "'");
    }
    return FUpdateTableName;
  }
  if (auto table = FindSelectTable(FSQL.Text())) return *table;
  throw EDatabaseError("Error al aplicar los cambios: no se encontró la tabla de la sentencia");
}

// Auto-increment columns are left to the database even when assigned. With the first of three
// columns auto-increment, {true, true, false} becomes {false, true, false}.
std::vector<bool> SQuery::InsertMask(const std::vector<bool>& pAssigned) const {
  std::vector<bool> mask(FFields.Count(), false);
  for (std::size_t i = 0; i < mask.size() && i < pAssigned.size(); ++i) {
    mask[i] = pAssigned[i] && !FFields[i].AutoIncrement();
  }
  return mask;
}

// Placeholders are numbered from 1 over the written columns alone. For columns ID, NAME, NOTE and
// mask {false, true, true}, NAME gets placeholder 1 and NOTE placeholder 2. An empty mask gives a
// row made of defaults.
std::string SQuery::InsertText(const std::string& pStTable, const std::vector<bool>& pMask,
                               const TDriverConnection& pConnection) const {
  std::string columns;
  std::string values;
  std::size_t count = 0;
  for (std::size_t i = 0; i < pMask.size(); ++i) {
    if (!pMask[i]) continue;
    const std::string& name = FFields[i].FieldName();
    if (!IsSqlIdentifier(name)) {
      throw EDatabaseError("Error al aplicar los cambios: nombre de columna no válido '" + name +
                           "'");
    }
    if (count > 0) {
      columns += ", ";
      values += ", ";
    }
    columns += name;
    values += pConnection.Placeholder(++count);
  }
  if (count == 0) return "INSERT INTO " + pStTable + " DEFAULT VALUES";
  return "INSERT INTO " + pStTable + " (" + columns + ") VALUES (" + values + ")";
}

// Walks the mask in the same order as InsertText, which is what matches each value to its
// placeholder.
std::vector<TDriverParam> SQuery::InsertParams(std::size_t pRow,
                                               const std::vector<bool>& pMask) const {
  std::vector<TDriverParam> params;
  for (std::size_t i = 0; i < pMask.size(); ++i) {
    if (!pMask[i]) continue;
    params.push_back(
        MakeDriverParam(FFields[i].DataType(), FRows[pRow][i], FFields[i].FieldName()));
  }
  return params;
}

// Tries every logged row, returning the number of failures. Rows applied by an earlier call are
// set back to pending and inserted again, which suits a retry after a rollback; once the work is
// committed, CommitUpdates has to remove them before the next call.
int SQuery::ApplyUpdates(int pInMaxErrors) {
  if (FState == TQueryState::dsInsert) Post();
  FUpdateFailures.clear();
  for (TPendingRow& pending : FChangeLog) pending.Status = TUpdateStatus::Pending;
  if (FChangeLog.empty()) return 0;

  SDatabase& database = RequireDatabase("Error al aplicar los cambios");
  const std::string table = TargetTable();
  TDriverConnection& connection = database.DriverConnection();
  const bool inTransaction = connection.InTransaction();
  const bool guardRows = inTransaction && connection.FailureAbortsTransaction();
  // One prepared insert per set of written columns.
  std::map<std::vector<bool>, std::unique_ptr<TDriverStatement>> statements;
  int failures = 0;
  for (TPendingRow& pending : FChangeLog) {
    // With 0 the loop stops after the first failure, with 2 after the third, and a negative limit
    // lets it run through. Rows not reached stay pending.
    if (pInMaxErrors >= 0 && failures > pInMaxErrors) break;
    const std::vector<bool> mask = InsertMask(pending.Assigned);
    // Built outside the try block: an invalid column name ends the whole call instead of counting
    // as one failed row.
    const std::string text = InsertText(table, mask, connection);
    try {
      const std::vector<TDriverParam> params = InsertParams(pending.Row, mask);
      if (guardRows) connection.Savepoint(kApplySavepoint);
      std::unique_ptr<TDriverStatement>& statement = statements[mask];
      // If preparing fails, the map entry stays null and the next row with the same mask tries
      // again.
      if (!statement) statement = connection.Prepare(text, params.size());
      statement->Execute(params);
      if (guardRows) connection.ReleaseSavepoint(kApplySavepoint);
      pending.Status = TUpdateStatus::Applied;
    } catch (const Exception& e) {
      pending.Status = TUpdateStatus::Failed;
      ++failures;
      // Row numbers in the failure list start at 1.
      FUpdateFailures.push_back({pending.Row + 1, e.Message()});
      if (guardRows && connection.InTransaction()) {
        connection.RollbackToSavepoint(kApplySavepoint);
        connection.ReleaseSavepoint(kApplySavepoint);
      }
      if (inTransaction && !connection.InTransaction()) {
        // The server ended the transaction (SQLite does on some failures): the rows applied so
        // far are gone with it, so none of them may count as stored.
        for (TPendingRow& row : FChangeLog) {
          if (row.Status == TUpdateStatus::Applied) row.Status = TUpdateStatus::Pending;
        }
        throw EDatabaseError("Error al aplicar los cambios: la transacción fue cancelada: " +
                             e.Message());
      }
    }
  }
  return failures;
}

// The index is a position in the change log, not a row number of the result.
TUpdateStatus SQuery::UpdateStatus(std::size_t pIndex) const {
  if (pIndex >= FChangeLog.size()) RaiseListIndex(pIndex);
  return FChangeLog[pIndex].Status;
}

// Failed and pending rows stay logged for another ApplyUpdates; the rows themselves remain visible
// in the result.
void SQuery::CommitUpdates() noexcept {
  std::erase_if(FChangeLog,
                [](const TPendingRow& pRow) { return pRow.Status == TUpdateStatus::Applied; });
}

void SQuery::CancelUpdates() noexcept {
  // A row not yet posted has no log entry, so it is removed separately.
  if (FState == TQueryState::dsInsert) Cancel();
  std::vector<std::size_t> rows;
  for (const TPendingRow& pending : FChangeLog) rows.push_back(pending.Row);
  // Erasing from the highest index down keeps the remaining ones valid. For rows 2 and 4, erasing
  // 2 first would move row 4 to index 3.
  std::sort(rows.rbegin(), rows.rend());
  for (const std::size_t row : rows) FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(row));
  FChangeLog.clear();
  FUpdateFailures.clear();
  // Keeps the position inside what is left: index 4 with three rows remaining becomes 2.
  if (Active()) SetCurrent(FRows.empty() ? 0 : std::min(FInCurrent, FRows.size() - 1));
}

}  // namespace velora
