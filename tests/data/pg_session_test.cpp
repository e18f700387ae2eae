// The PostgreSQL session under faults: a backend that stops answering (SIGSTOP), a statement
// past the statement timeout, a backend terminated by the server (pg_terminate_backend), and an
// immediate stop and restart of the server. Each runs against a real server and skips without
// one (VELORA_PG_CONNINFO unset).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "tests/data/private_pg_server.h"
#include "tests/support/child_process.h"
#include "tests/data/test_database.h"

namespace velora::testing {
namespace {

using TClock = std::chrono::steady_clock;

int64_t BackendPid(SDatabase& pDatabase) {
  SQuery q(&pDatabase);
  q.SQL().SetText("SELECT pg_backend_pid() AS PID");
  q.Open();
  return q.FieldByName("PID").AsLargeInt();
}

int64_t Scalar(SDatabase& pDatabase, const std::string& pStSql) {
  SQuery q(&pDatabase);
  q.SQL().SetText(pStSql);
  q.Open();
  return q.Fields()[0].AsLargeInt();
}

// The message of the EDatabaseError a call raises.
template <typename TCall>
std::string DatabaseFailure(TCall&& pFnCall) {
  try {
    pFnCall();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "<no exception>";
}

// Ends a backend from another session and waits until it is gone.
void TerminateBackend(SDatabase& pAdmin, int64_t pInPid) {
  ASSERT_EQ(Scalar(pAdmin, "SELECT CASE WHEN pg_terminate_backend(" + std::to_string(pInPid) +
                               ", 10000) THEN 1 ELSE 0 END"),
            1);
}

class PgSession : public ::testing::Test {
 protected:
  void SetUp() override {
    FTestDb = std::make_unique<TTestDatabase>(TBackend::Pg, "pgsession");
    if (!FTestDb->Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
  }
  // A connection of its own (the statement timeout given) whose after-connect handler counts.
  std::unique_ptr<SDatabase> Connect(
      int pInStatementTimeoutSec = TDatabaseSettings::kDefaultStatementTimeoutSec) {
    TDatabaseSettings settings = FTestDb->Settings();
    settings.StatementTimeoutSec = pInStatementTimeoutSec;
    auto db = std::make_unique<SDatabase>(settings);
    db->SetAfterConnect([this](SDatabase&) { ++FInConnects; });
    db->Open();
    return db;
  }
  SDatabase& Admin() { return FTestDb->Db(); }

  std::unique_ptr<TTestDatabase> FTestDb;
  int FInConnects = 0;
};

// A stopped backend still has its socket acknowledged by the system: only the reply deadline
// (statement timeout plus the grace) ends the wait. The connection is then closed and the next
// operation reaches a new backend.
TEST_F(PgSession, FrozenBackendTurnsIntoAnErrorWithinTheTimeoutPlusTheGrace) {
  auto db = Connect(1);
  const int64_t pid = BackendPid(*db);
  if (!StopProcess(static_cast<pid_t>(pid))) GTEST_SKIP() << "no permission to stop it";
  struct TResume {
    pid_t Pid;
    ~TResume() { ::kill(Pid, SIGCONT); }
  } const resume{static_cast<pid_t>(pid)};

  const TClock::time_point start = TClock::now();
  auto call = std::async(std::launch::async,
                         [&] { return DatabaseFailure([&] { Scalar(*db, "SELECT 1"); }); });
  if (call.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ::kill(static_cast<pid_t>(pid), SIGCONT);  // lets the call end, so that the test does
    call.wait();
    FAIL() << "the call still waited after 30 s";
  }
  const auto took = TClock::now() - start;
  EXPECT_EQ(call.get(),
            "Error al abrir la consulta [SELECT 1]: Error al ejecutar la sentencia: el servidor no "
            "respondió en 4 s; se cerró la conexión");
  EXPECT_GE(took, std::chrono::milliseconds(3900));
  EXPECT_LT(took, std::chrono::seconds(8));
  EXPECT_FALSE(db->Connected());

  ::kill(static_cast<pid_t>(pid), SIGCONT);
  EXPECT_EQ(Scalar(*db, "SELECT 2"), 2);
  EXPECT_TRUE(db->Connected());
  EXPECT_NE(BackendPid(*db), pid);
  EXPECT_EQ(FInConnects, 2);
}

// A statement larger than the socket's buffers cannot even be sent to a stopped backend: the
// sending waits under the same deadline.
TEST_F(PgSession, ALargeStatementToAFrozenBackendEndsWithinTheDeadlineToo) {
  auto db = Connect(1);
  const int64_t pid = BackendPid(*db);
  if (!StopProcess(static_cast<pid_t>(pid))) GTEST_SKIP() << "no permission to stop it";
  struct TResume {
    pid_t Pid;
    ~TResume() { ::kill(Pid, SIGCONT); }
  } const resume{static_cast<pid_t>(pid)};
  const std::string large = "SELECT length('" + std::string(16 << 20, 'x') + "')";
  auto call =
      std::async(std::launch::async, [&] { return DatabaseFailure([&] { db->ExecSQL(large); }); });
  if (call.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ::kill(static_cast<pid_t>(pid), SIGCONT);
    call.wait();
    FAIL() << "the call still waited after 30 s";
  }
  EXPECT_EQ(
      call.get(),
      "Error al ejecutar la sentencia: el servidor no respondió en 4 s; se cerró la conexión");
  EXPECT_FALSE(db->Connected());
}

TEST_F(PgSession, TheServerCancelsAStatementPastTheTimeout) {
  auto db = Connect(1);
  EXPECT_EQ(Scalar(*db, "SELECT setting::int FROM pg_settings WHERE name = 'statement_timeout'"),
            1000);
  try {
    db->ExecSQL("SELECT pg_sleep(3)");
    ADD_FAILURE() << "no exception";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.SqlState(), "57014") << e.Message();
  }
  EXPECT_TRUE(db->Connected()) << "a cancelled statement keeps its session";
  EXPECT_EQ(FInConnects, 1);
  // 0: no limit.
  auto unlimited = Connect(0);
  EXPECT_EQ(
      Scalar(*unlimited, "SELECT setting::int FROM pg_settings WHERE name = 'statement_timeout'"),
      0);
}

TEST_F(PgSession, ATerminatedBackendIsNoticedAndTheNextOperationConnectsAgain) {
  auto db = Connect();
  db->ExecSQL("CREATE TABLE SESION (N INTEGER)");
  const int64_t pid = BackendPid(*db);
  TerminateBackend(Admin(), pid);
  EXPECT_FALSE(db->Connected());
  EXPECT_FALSE(db->InTransaction());
  // The next operation connects once more, with the after-connect handler, and runs.
  EXPECT_EQ(db->ExecSQL("INSERT INTO SESION (N) VALUES (1)"), 1);
  EXPECT_TRUE(db->Connected());
  EXPECT_NE(BackendPid(*db), pid);
  EXPECT_EQ(FInConnects, 2);
  // And again, through a query and a transaction.
  TerminateBackend(Admin(), BackendPid(*db));
  {
    STransactionGuard tx(*db);
    db->ExecSQL("INSERT INTO SESION (N) VALUES (2)");
    tx.Commit();
  }
  EXPECT_EQ(FInConnects, 3);
  EXPECT_EQ(Scalar(Admin(), "SELECT COUNT(*) FROM SESION"), 2);
}

// A statement a query keeps prepared lives on the session it was prepared on: after a loss the
// query prepares it again on the new session, whether the loss was seen outside a transaction
// or rolled back inside one.
TEST_F(PgSession, AKeptStatementIsPreparedAgainAfterALostSession) {
  auto db = Connect();
  SQuery q(db.get());
  q.SQL().SetText("SELECT :A + 1 AS N");
  q.ParamByName("A").SetAsInteger(1);
  q.Prepare();
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 2);
  q.Close();

  TerminateBackend(Admin(), BackendPid(*db));
  EXPECT_FALSE(db->Connected());
  q.ParamByName("A").SetAsInteger(2);
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 3);
  q.Close();

  db->StartTransaction();
  TerminateBackend(Admin(), BackendPid(*db));
  EXPECT_NE(DatabaseFailure([&] { q.Open(); }), "<no exception>");
  db->Rollback();
  q.ParamByName("A").SetAsInteger(3);
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 4);
  EXPECT_TRUE(q.Prepared());
}

// Inside a transaction the work is gone with the session: every operation fails until the
// caller rolls back (or closes); Commit fails too. Nothing of the transaction is stored.
TEST_F(PgSession, ALossInsideATransactionFailsUntilRolledBack) {
  auto db = Connect();
  db->ExecSQL("CREATE TABLE SESION (N INTEGER)");
  const char* const kLost =
      ": la conexión con el servidor se perdió dentro de una transacción y su trabajo se perdió "
      "con ella; deshaga la transacción (Rollback)";
  db->StartTransaction();
  db->ExecSQL("INSERT INTO SESION (N) VALUES (1)");
  TerminateBackend(Admin(), BackendPid(*db));
  EXPECT_FALSE(db->Connected());
  EXPECT_TRUE(db->InTransaction());
  EXPECT_EQ(DatabaseFailure([&] { db->ExecSQL("INSERT INTO SESION (N) VALUES (2)"); }),
            std::string("Error al ejecutar la sentencia") + kLost);
  EXPECT_EQ(DatabaseFailure([&] { db->Savepoint("S1"); }),
            std::string("Error al crear el punto de guardado") + kLost);
  EXPECT_EQ(DatabaseFailure([&] { db->Open(); }), std::string("Error al conectar") + kLost);
  EXPECT_EQ(FInConnects, 1);
  db->Rollback();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(db->ExecSQL("INSERT INTO SESION (N) VALUES (3)"), 1);
  EXPECT_EQ(FInConnects, 2);

  // Commit of a lost transaction raises and leaves the connection ready to connect again.
  db->StartTransaction();
  db->ExecSQL("INSERT INTO SESION (N) VALUES (4)");
  TerminateBackend(Admin(), BackendPid(*db));
  EXPECT_EQ(DatabaseFailure([&] { db->Commit(); }),
            "Error al confirmar la transacción: la conexión con el servidor se perdió; la "
            "transacción no se confirmó");
  EXPECT_FALSE(db->InTransaction());
  // A guard that is not committed rolls the lost transaction back without a word.
  {
    STransactionGuard tx(*db);
    db->ExecSQL("INSERT INTO SESION (N) VALUES (5)");
    TerminateBackend(Admin(), BackendPid(*db));
  }
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(Scalar(*db, "SELECT COUNT(*) FROM SESION"), 1);
  EXPECT_EQ(Scalar(*db, "SELECT MIN(N) FROM SESION"), 3);
}

// Cached rows pending when the session went are stored once on the next one.
TEST_F(PgSession, CachedRowsPendingAcrossALossAreStoredOnce) {
  auto db = Connect();
  db->ExecSQL("CREATE TABLE CACHE_SESION (N INTEGER)");
  SQuery q(db.get());
  q.SetCachedUpdates(true);
  q.SQL().SetText("SELECT N FROM CACHE_SESION WHERE 1 = 0");
  q.Open();
  for (int i = 1; i <= 5; ++i) {
    q.Append();
    q.FieldByName("N").SetAsInteger(i);
    q.Post();
  }
  TerminateBackend(Admin(), BackendPid(*db));
  STransactionGuard tx(*db);
  EXPECT_EQ(q.ApplyUpdates(-1), 0);
  tx.Commit();
  q.CommitUpdates();
  EXPECT_EQ(q.ChangeCount(), 0u);
  EXPECT_EQ(Scalar(Admin(), "SELECT COUNT(*) FROM CACHE_SESION"), 5);
  EXPECT_EQ(Scalar(Admin(), "SELECT COUNT(DISTINCT N) FROM CACHE_SESION"), 5);
}

// The longest keepalive the settings take still makes a connection: the limits libpq is given
// stay within what it and the system accept.
TEST_F(PgSession, TheLongestKeepAliveStillConnects) {
  TDatabaseSettings settings = FTestDb->Settings();
  settings.KeepAliveSec = 999999999;
  SDatabase db(settings);
  EXPECT_EQ(Scalar(db, "SELECT 7"), 7);
}

// So does the longest statement timeout: the server is given at most the longest it takes.
TEST_F(PgSession, TheLongestStatementTimeoutStillConnects) {
  auto db = Connect(999999999);
  EXPECT_EQ(Scalar(*db, "SELECT 7"), 7);
}

// An immediate stop and restart of the server (on a server of the test's own): the connection
// notices, and the next operation reaches the restarted server.
TEST(PgSessionRestart, AnImmediateRestartIsNoticedAndTheNextOperationConnectsAgain) {
  TPrivatePgServer server;
  if (!server.Available()) GTEST_SKIP() << "no private PostgreSQL server could be started";
  SDatabase db(server.Settings());
  int connects = 0;
  db.SetAfterConnect([&connects](SDatabase&) { ++connects; });
  db.ExecSQL("CREATE TABLE REINICIO (N INTEGER)");
  db.ExecSQL("INSERT INTO REINICIO (N) VALUES (1)");
  ASSERT_TRUE(server.Restart("immediate"));
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.ExecSQL("INSERT INTO REINICIO (N) VALUES (2)"), 1);
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(connects, 2);
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM REINICIO"), 2);
}

}  // namespace
}  // namespace velora::testing
