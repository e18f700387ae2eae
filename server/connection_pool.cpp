#include <velora/server/connection_pool.h>

namespace velora {

TConnectionPool::TConnectionPool(TDatabaseSettings pSettings, std::size_t pInKeepIdle)
    : FSettings(std::move(pSettings)), FInKeepIdle(pInKeepIdle) {}

TConnectionPool::TLease TConnectionPool::Acquire() {
  {
    const std::lock_guard lock(FMutex);
    if (!FIdle.empty()) {
      std::unique_ptr<SDatabase> database = std::move(FIdle.back());
      FIdle.pop_back();
      return TLease(*this, std::move(database));
    }
  }
  auto database = std::make_unique<SDatabase>(FSettings);
  database->SetName("DBServidor");
  database->Open();
  return TLease(*this, std::move(database));
}

void TConnectionPool::Return(std::unique_ptr<SDatabase> pDatabase) noexcept {
  if (!pDatabase->Connected()) return;
  if (pDatabase->InTransaction()) {
    try {
      pDatabase->Rollback();
    } catch (...) {
      return;  // a connection that cannot roll back is dropped
    }
  }
  const std::lock_guard lock(FMutex);
  if (FIdle.size() < FInKeepIdle) FIdle.push_back(std::move(pDatabase));
}

TConnectionPool::TLease::~TLease() {
  if (FDatabase) FPool->Return(std::move(FDatabase));
}

}  // namespace velora
