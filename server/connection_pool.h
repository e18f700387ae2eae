#pragma once
// Connections of one setting, shared by the server's threads: a call leases one, uses it alone
// and gives it back when the lease ends. A lease that ends inside a transaction rolls it back.
// Thread-safe.
//   TConnectionPool pool(settings);
//   { auto lease = pool.Acquire(); SQuery q(&lease.Db()); ... }

#include <velora/data/database_settings.h>
#include <velora/data/sdatabase.h>
#include <velora/platform/api.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace velora {

class VELORA_API TConnectionPool {
 public:
  // pInKeepIdle: connections kept open between calls; more may be open during a burst.
  explicit TConnectionPool(TDatabaseSettings pSettings, std::size_t pInKeepIdle = 8);

  class VELORA_API TLease {
   public:
    TLease(TConnectionPool& pPool, std::unique_ptr<SDatabase> pDatabase) noexcept
        : FPool(&pPool), FDatabase(std::move(pDatabase)) {}
    TLease(TLease&& pOther) noexcept = default;
    TLease& operator=(TLease&&) = delete;
    ~TLease();
    SDatabase& Db() noexcept { return *FDatabase; }

   private:
    TConnectionPool* FPool;
    std::unique_ptr<SDatabase> FDatabase;
  };

  // A connection, opened; raises the driver's error when it cannot connect.
  TLease Acquire();
  const TDatabaseSettings& Settings() const noexcept { return FSettings; }

 private:
  void Return(std::unique_ptr<SDatabase> pDatabase) noexcept;

  TDatabaseSettings FSettings;
  std::size_t FInKeepIdle;
  std::mutex FMutex;
  std::vector<std::unique_ptr<SDatabase>> FIdle;
};

}  // namespace velora
