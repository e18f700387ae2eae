// The server's connection pool: nothing a call did outlives its lease, failed connections are
// not kept, and the number of connections is bounded with a clear refusal past a bounded wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/protocol/app_server.h>
#include <velora/server/connection_pool.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/data/test_databases.h"

namespace velora {
namespace {

using ::testing::HasSubstr;

class ConnectionPool : public testing::TDatabaseTest {
 protected:
  TPoolLimits Limits(std::size_t pInMaxOpen, int pInWaitMs = 0) {
    TPoolLimits limits;
    limits.MaxOpen = pInMaxOpen;
    limits.Wait = std::chrono::milliseconds(pInWaitMs);
    limits.KeepIdle = pInMaxOpen;
    return limits;
  }
};

// A statement that took session-level advisory locks (which no rollback releases) leaves none
// behind, and the connection keeps the driver's own session settings.
TEST_P(ConnectionPool, AConnectionGivenBackKeepsNoLocksButItsOwnSettings) {
  if (!IsPg()) GTEST_SKIP() << "advisory locks are PostgreSQL's";
  TConnectionPool pool(TestDb().Settings(), Limits(1));
  std::string backend;
  {
    TConnectionPool::TLease lease = pool.Acquire();
    backend = ScalarOn(lease.Db(), "SELECT pg_backend_pid()");
    lease.Db().StartTransaction();
    ScalarOn(lease.Db(), "SELECT count(pg_advisory_lock(g)) FROM generate_series(1, 500) g");
    lease.Db().Rollback();
    ScalarOn(lease.Db(), "SELECT pg_advisory_lock(7)");
    lease.Db().ExecSQL("CREATE TEMP TABLE VELORA_RESTO (A INTEGER)");
  }
  TConnectionPool::TLease again = pool.Acquire();
  // The same connection, reset and kept (not dropped and opened again).
  EXPECT_EQ(ScalarOn(again.Db(), "SELECT pg_backend_pid()"), backend);
  EXPECT_EQ(ScalarOn(again.Db(),
                     "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"
                     " AND pid = pg_backend_pid()"),
            "0");
  EXPECT_EQ(ScalarOn(again.Db(), "SELECT count(*) FROM pg_tables WHERE tablename = 'velora_resto'"),
            "0");
  EXPECT_EQ(ScalarOn(again.Db(), "SHOW datestyle"), "ISO, YMD");
  EXPECT_EQ(pool.OpenCount(), 1u);
}

TEST_P(ConnectionPool, AFailedConnectionIsDroppedAndTheNextLeaseWorks) {
  TConnectionPool pool(TestDb().Settings(), Limits(1));
  {
    TConnectionPool::TLease lease = pool.Acquire();
    if (IsPg()) {
      // Inside a transaction, so that the driver cannot quietly connect again.
      lease.Db().StartTransaction();
      const std::string pid = ScalarOn(lease.Db(), "SELECT pg_backend_pid()");
      // Returns once the backend is gone (or after 10 s).
      ASSERT_EQ(Scalar("SELECT pg_terminate_backend(" + pid + ", 10000)"), "True");
      EXPECT_ANY_THROW(ScalarOn(lease.Db(), "SELECT 1"));
    } else {
      lease.Db().Close();
    }
  }
  EXPECT_EQ(pool.OpenCount(), 0u);
  TConnectionPool::TLease lease = pool.Acquire();
  EXPECT_EQ(ScalarOn(lease.Db(), "SELECT 1"), "1");
}

TEST_P(ConnectionPool, PastItsBoundACallWaitsThenHearsServerBusy) {
  TConnectionPool pool(TestDb().Settings(), Limits(2, 50));
  std::optional<TConnectionPool::TLease> first(pool.Acquire());
  TConnectionPool::TLease second = pool.Acquire();
  try {
    pool.Acquire();
    ADD_FAILURE() << "a third connection was opened";
  } catch (const EAppServerError& e) {
    EXPECT_EQ(e.Code(), kErrNotAvailable);
    EXPECT_THAT(e.what(), HasSubstr("servidor ocupado"));
  }
  EXPECT_EQ(pool.OpenCount(), 2u);
  first.reset();
  EXPECT_NO_THROW(pool.Acquire());
}

TEST_P(ConnectionPool, ConcurrentCallsNeverOpenMoreThanTheBound) {
  TConnectionPool pool(TestDb().Settings(), Limits(3, 30000));
  std::atomic<std::size_t> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        TConnectionPool::TLease lease = pool.Acquire();
        ScalarOn(lease.Db(), "SELECT 1");
        std::size_t open = pool.OpenCount();
        std::size_t seen = most.load();
        while (open > seen && !most.compare_exchange_weak(seen, open)) {
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(most.load(), 3u);
  EXPECT_GE(most.load(), 1u);
}

VELORA_INSTANTIATE_BACKENDS(ConnectionPool);

}  // namespace
}  // namespace velora
