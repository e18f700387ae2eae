#include <velora/data/sql_dialect.h>
#include <velora/platform/text.h>
#include <velora/protocol/app_server.h>
#include <velora/server/connection_pool.h>

#include <algorithm>
#include <thread>

namespace velora {

namespace {

// DISCARD ALL without RESET ALL (which would undo the driver's own session settings) and
// without DEALLOCATE ALL (the driver frees its prepared statements itself). A client's SET
// lives only in its transaction, which is always rolled back.
constexpr const char* kPgReset[] = {
    "CLOSE ALL",   "RESET ROLE",    "SET SESSION AUTHORIZATION DEFAULT", "UNLISTEN *",
    "SELECT pg_advisory_unlock_all()", "DISCARD TEMP", "DISCARD SEQUENCES"};

// False when the connection cannot be made clean again.
bool Reset(SDatabase& pDatabase) noexcept {
  // A connection that lost its session would connect again on the next statement: drop it.
  if (!pDatabase.Connected()) return false;
  try {
    if (pDatabase.InTransaction()) pDatabase.Rollback();
    if (DialectOf(pDatabase.DriverName()) == TSqlDialect::Postgres) {
      for (const char* statement : kPgReset) pDatabase.ExecSQL(statement);
    }
    return pDatabase.Connected();
  } catch (...) {
    return false;
  }
}

}  // namespace

std::size_t DefaultPoolSize() noexcept {
  return std::clamp<std::size_t>(std::size_t{std::thread::hardware_concurrency()} * 2, 4, 64);
}

TConnectionPool::TConnectionPool(TDatabaseSettings pSettings, TPoolLimits pLimits)
    : FSettings(std::move(pSettings)), FLimits(pLimits) {
  FLimits.MaxOpen = std::max<std::size_t>(FLimits.MaxOpen, 1);
}

TConnectionPool::TLease TConnectionPool::Acquire() {
  {
    std::unique_lock lock(FMutex);
    if (!FFreed.wait_for(lock, FLimits.Wait,
                         [this] { return !FIdle.empty() || FInOpen < FLimits.MaxOpen; })) {
      throw EAppServerError(kErrNotAvailable,
                            "servidor ocupado: las " + std::to_string(FLimits.MaxOpen) +
                                " conexiones con la base de datos siguen en uso; intente de "
                                "nuevo en unos segundos");
    }
    if (!FIdle.empty()) {
      std::unique_ptr<SDatabase> database = std::move(FIdle.back());
      FIdle.pop_back();
      return TLease(*this, std::move(database));
    }
    ++FInOpen;  // taken now, so that connects at once never pass the bound
  }
  try {
    auto database = std::make_unique<SDatabase>(FSettings);
    database->SetName("DBServidor");
    database->Open();
    return TLease(*this, std::move(database));
  } catch (...) {
    Closed();
    throw;
  }
}

std::size_t TConnectionPool::OpenCount() {
  const std::lock_guard lock(FMutex);
  return FInOpen;
}

void TConnectionPool::Closed() noexcept {
  const std::lock_guard lock(FMutex);
  --FInOpen;
  FFreed.notify_one();
}

void TConnectionPool::Return(std::unique_ptr<SDatabase> pDatabase) noexcept {
  if (Reset(*pDatabase)) {
    const std::lock_guard lock(FMutex);
    if (FIdle.size() < FLimits.KeepIdle) {
      FIdle.push_back(std::move(pDatabase));
      FFreed.notify_one();
      return;
    }
  }
  pDatabase.reset();  // closed outside the lock
  Closed();
}

TConnectionPool::TLease::~TLease() {
  if (FDatabase) FPool->Return(std::move(FDatabase));
}

}  // namespace velora
