#pragma once
// Connections of one setting, shared by the server's threads: a call leases one, uses it alone
// and gives it back when the lease ends. Thread-safe.
//   TConnectionPool pool(settings, {.MaxOpen = 16});
//   { auto lease = pool.Acquire(); SQuery q(&lease.Db()); ... }
//
// Nothing a call did outlives its lease: a connection given back is rolled back if inside a
// transaction and, on PostgreSQL, reset as DISCARD ALL would, less what the driver set up at
// connect (date style, statement timeout): cursors closed, role and session user back to the
// connection's own, LISTEN ended, advisory locks released, temporary tables and sequence state
// dropped. A connection that lost its session or whose reset failed is closed, not kept.
// At most MaxOpen connections are open at once; a call that finds none free waits up to Wait
// and is then refused with EAppServerError kErrNotAvailable "servidor ocupado".

#include <velora/data/database_settings.h>
#include <velora/data/sdatabase.h>
#include <velora/platform/api.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace velora {

// Two per core, at least 4 and at most 64.
VELORA_API std::size_t DefaultPoolSize() noexcept;

struct TPoolLimits {
  std::size_t MaxOpen = DefaultPoolSize();
  std::chrono::milliseconds Wait{10000};
  // Connections kept open between calls; fewer than MaxOpen once a burst is over.
  std::size_t KeepIdle = 8;
};

class VELORA_API TConnectionPool {
 public:
  explicit TConnectionPool(TDatabaseSettings pSettings, TPoolLimits pLimits = {});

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

  // A connection, opened; raises the driver's error when it cannot connect, and
  // EAppServerError kErrNotAvailable when all MaxOpen stay busy for Wait.
  TLease Acquire();
  const TDatabaseSettings& Settings() const noexcept { return FSettings; }
  // Connections open now, leased or idle.
  std::size_t OpenCount();

 private:
  void Return(std::unique_ptr<SDatabase> pDatabase) noexcept;
  void Closed() noexcept;

  TDatabaseSettings FSettings;
  TPoolLimits FLimits;
  std::mutex FMutex;
  std::condition_variable FFreed;
  std::size_t FInOpen = 0;
  std::vector<std::unique_ptr<SDatabase>> FIdle;
};

}  // namespace velora
