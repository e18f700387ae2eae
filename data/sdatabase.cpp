/*
 * Holds one driver connection for a set of bound queries, opens it on demand and runs transactions
 * and savepoints on it, with guards that undo their work at scope end. Statements, savepoints and
 * StartTransaction go through LiveConnection, which refuses a session lost inside a transaction
 * and otherwise lets Open connect or reconnect. Commit and Rollback use FConnection directly,
 * since a new session could not bring the old transaction back. A set FConnection may still be a
 * dead session, so its SessionState decides.
 */
#include <velora/data/sdatabase.h>

#include <algorithm>

#include <velora/data/sdriver.h>
#include <velora/data/sql_params.h>
#include <velora/data/squery.h>
#include <velora/platform/text.h>

namespace velora {

SDatabase::SDatabase() = default;

SDatabase::SDatabase(TDatabaseSettings pSettings) : FSettings(std::move(pSettings)) {}

SDatabase::~SDatabase() {
  // The loop walks FQueries itself, so ConnectionDestroyed must not call Attach or Detach: either
  // would invalidate the iteration. The same holds for ReleaseStatement in DropConnection.
  for (SQuery* query : FQueries) query->ConnectionDestroyed();
  Close();
}

void SDatabase::Attach(SQuery* pQuery) { FQueries.push_back(pQuery); }

void SDatabase::Detach(SQuery* pQuery) noexcept { std::erase(FQueries, pQuery); }

// Goes by Connected(), so a session already found lost does not block a change of driver or
// settings, though FConnection is still set.
void SDatabase::CheckClosed(const char* pStStep) const {
  if (Connected()) {
    throw EDatabaseError(std::string(pStStep) + ": la conexión está abierta");
  }
}

void SDatabase::SetDriverName(std::string pStName) {
  CheckClosed("Error al cambiar el controlador");
  FSettings.DriverName = std::move(pStName);
}

void SDatabase::SetSettings(TDatabaseSettings pSettings) {
  CheckClosed("Error al cambiar la configuración de la conexión");
  FSettings = std::move(pSettings);
}

// Rules are not chained: with {ftBCD, ftFloat} and {ftFloat, ftString}, an ftBCD column is
// delivered as ftFloat, not ftString.
TDataType SDatabase::MapType(TDataType pType) const noexcept {
  for (const TDataTypeMapRule& rule : FMapRules) {
    if (rule.Source == pType) return rule.Target;
  }
  return pType;
}

namespace {

[[noreturn]] void RaiseLostTransaction(const char* pStStep) {
  throw EDatabaseError(std::string(pStStep) +
                           ": la conexión con el servidor se perdió dentro de una transacción y "
                           "su trabajo se perdió con ella; deshaga la transacción (Rollback)",
                       0);
}

}  // namespace

bool SDatabase::Connected() const noexcept {
  return FConnection != nullptr && FConnection->SessionState() == TSessionState::Open;
}

bool SDatabase::LostInTransaction() const noexcept {
  return FConnection != nullptr && FConnection->SessionState() == TSessionState::LostInTransaction;
}

TDriverConnection& SDatabase::LiveConnection(const char* pStStep) {
  // Tested before Open, which would raise the same failure but under "Error al conectar" instead
  // of the caller's step.
  if (LostInTransaction()) RaiseLostTransaction(pStStep);
  Open();
  return *FConnection;
}

void SDatabase::Open() {
  if (FConnection != nullptr) {
    switch (FConnection->SessionState()) {
      case TSessionState::Open: return;
      case TSessionState::LostInTransaction: RaiseLostTransaction("Error al conectar");
      // A session lost outside a transaction took no pending work with it, so it is replaced
      // without telling the caller.
      case TSessionState::Lost: DropConnection(); break;  // connect once more, below
    }
  }
  // Where the settings came from, so that a failed connect says what to change.
  const std::string source =
      FSettings.Source.empty() ? std::string() : "; configuración leída de " + FSettings.Source;
  if (Trim(FSettings.DriverName).empty()) {
    throw EDatabaseError("Error al conectar: no se indicó el controlador" + source);
  }
  if (!IsDriverRegistered(FSettings.DriverName)) {
    throw EDatabaseError("Error al conectar: controlador '" + FSettings.DriverName +
                         "' no registrado" + source);
  }
  try {
    FConnection = ConnectDriver(FSettings);
  } catch (const ESqlError& e) {
    // Keeps the error code and SQLSTATE of the driver's failure, so SqlStateOf and
    // IsRetryableFailure answer the same for the new exception. Other exception types pass through
    // unchanged.
    throw ESqlError(
        "Error al conectar (" + FSettings.Describe() + "): " + FSettings.Scrub(e.what()) + source,
        e.ErrorCode(), e.SqlState());
  }
  // Runs once FConnection is set, so an ExecSQL inside the handler finds the session open and does
  // not connect again.
  if (FAfterConnect) {
    try {
      FAfterConnect(*this);
    } catch (...) {
      // A connection whose session settings did not take is not left open half-configured.
      Close();
      throw;
    }
  }
}

void SDatabase::Close() noexcept {
  if (!FConnection) return;
  try {
    if (FConnection->InTransaction()) FConnection->Rollback();
  } catch (...) {
    // Closing the connection ends the transaction on the server anyway.
  }
  DropConnection();
}

void SDatabase::DropConnection() noexcept {
  // A prepared statement lives on its connection and may not outlive it.
  for (SQuery* query : FQueries) query->ReleaseStatement();
  FConnection.reset();
}

void SDatabase::SetConnected(bool pBoValue) {
  if (pBoValue) {
    Open();
  } else {
    Close();
  }
}

std::size_t SDatabase::MaxParamCount() { return DriverConnection().MaxParamCount(); }

TDriverConnection& SDatabase::DriverConnection() {
  return LiveConnection("Error al ejecutar la sentencia");
}

int64_t SDatabase::ExecSQL(std::string_view pStSql) {
  // Parsed before DriverConnection is called, so a refused text never causes a connect. The driver
  // name selects the comment rule for the scan.
  if (!ParseSqlParams(pStSql, CommentRuleOf(DriverName())).Markers.empty()) {
    throw EDatabaseError(
        "Error al ejecutar la sentencia: la sentencia tiene parámetros; ejecútela con SQuery");
  }
  TDriverConnection& connection = DriverConnection();
  // The prepared statement is a temporary that lives to the end of this expression; only the row
  // count leaves it.
  return connection.Prepare(std::string(pStSql), 0)->Execute({}).RowsAffected;
}

void SDatabase::StartTransaction() {
  TDriverConnection& connection = LiveConnection("Error al iniciar la transacción");
  if (connection.InTransaction()) {
    throw EDatabaseError("Error al iniciar la transacción: ya hay una transacción activa");
  }
  connection.StartTransaction(FInSIsolationLevel);
}

// After a loss the dead session is dropped before raising, so InTransaction() turns false and the
// next operation can connect anew. The caller has nothing left to roll back.
void SDatabase::Commit() {
  if (!InTransaction()) {
    throw EDatabaseError("Error al confirmar la transacción: no hay una transacción activa");
  }
  if (LostInTransaction()) {
    DropConnection();
    throw EDatabaseError(
        "Error al confirmar la transacción: la conexión con el servidor se perdió; la "
        "transacción no se confirmó");
  }
  FConnection->Commit();
}

void SDatabase::Rollback() {
  if (!InTransaction()) {
    throw EDatabaseError("Error al deshacer la transacción: no hay una transacción activa");
  }
  if (LostInTransaction()) {
    DropConnection();  // the server dropped the transaction with the session
    return;
  }
  FConnection->Rollback();
}

bool SDatabase::InTransaction() const noexcept {
  // A session lost in a transaction counts as in one, so that guards and callers still reach
  // Rollback, which clears it.
  return FConnection != nullptr && (FConnection->InTransaction() || LostInTransaction());
}

namespace {

// The driver interface expects names that are already checked identifiers. A transaction lost with
// its session passes this check; LiveConnection then raises the more precise message.
void CheckSavepoint(const SDatabase& pDatabase, std::string_view pStName, const char* pStStep) {
  if (!IsSqlIdentifier(pStName)) {
    throw EDatabaseError(std::string(pStStep) + ": nombre de punto de guardado no válido '" +
                         std::string(pStName) + "'");
  }
  if (!pDatabase.InTransaction()) {
    throw EDatabaseError(std::string(pStStep) + ": no hay una transacción activa");
  }
}

}  // namespace

void SDatabase::Savepoint(std::string_view pStName) {
  CheckSavepoint(*this, pStName, "Error al crear el punto de guardado");
  LiveConnection("Error al crear el punto de guardado").Savepoint(std::string(pStName));
}

void SDatabase::ReleaseSavepoint(std::string_view pStName) {
  CheckSavepoint(*this, pStName, "Error al liberar el punto de guardado");
  LiveConnection("Error al liberar el punto de guardado").ReleaseSavepoint(std::string(pStName));
}

void SDatabase::RollbackToSavepoint(std::string_view pStName) {
  CheckSavepoint(*this, pStName, "Error al volver al punto de guardado");
  LiveConnection("Error al volver al punto de guardado").RollbackToSavepoint(std::string(pStName));
}

// If StartTransaction raises because a transaction is already open, the guard is never constructed
// and its destructor does not run, so the outer transaction stays untouched.
STransactionGuard::STransactionGuard(SDatabase& pDatabase) : FDatabase(pDatabase) {
  FDatabase.StartTransaction();
}

STransactionGuard::~STransactionGuard() {
  if (!FBoActive) return;
  try {
    // The transaction may have been ended directly on the database, in which case nothing is left
    // to undo.
    if (FDatabase.InTransaction()) FDatabase.Rollback();
  } catch (...) {
    // A destructor never throws; the server drops the transaction with the connection.
  }
}

void STransactionGuard::Commit() {
  FDatabase.Commit();
  // Cleared only after Commit returns: when it raises, the guard stays active and the destructor
  // rolls back whatever transaction is still open.
  FBoActive = false;
}

void STransactionGuard::Rollback() {
  // Cleared first, so a Rollback that raises is not tried again by the destructor.
  FBoActive = false;
  FDatabase.Rollback();
}

SSavepointGuard::SSavepointGuard(SDatabase& pDatabase, std::string pStName)
    : FDatabase(pDatabase), FName(std::move(pStName)) {
  FDatabase.Savepoint(FName);
}

SSavepointGuard::~SSavepointGuard() {
  if (!FBoActive) return;
  try {
    if (FDatabase.InTransaction()) {
      FDatabase.RollbackToSavepoint(FName);
      // Rolling back to a savepoint leaves the savepoint itself in place, so it is released as a
      // second step.
      FDatabase.ReleaseSavepoint(FName);
    }
  } catch (...) {
    // A destructor never throws; the enclosing transaction still decides.
  }
}

void SSavepointGuard::Release() {
  FDatabase.ReleaseSavepoint(FName);
  // As in STransactionGuard::Commit, a failed release leaves the guard active and the destructor
  // undoes the work.
  FBoActive = false;
}

void SSavepointGuard::Rollback() {
  FBoActive = false;
  FDatabase.RollbackToSavepoint(FName);
  FDatabase.ReleaseSavepoint(FName);
}

}  // namespace velora
