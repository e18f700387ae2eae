// Cached log rows pending when the PostgreSQL session goes (a terminated backend, an immediate
// restart of the server) are stored on the next session, each exactly once.

#include <gtest/gtest.h>
#include <velora/data/schema/suite_schema.h>
#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "log_holder.h"
#include "log_test_db.h"
#include "tests/data/private_pg_server.h"

namespace velora::testing {
namespace {

// A multiset keeps repeated texts, so a row stored twice makes the comparison fail, while the
// order in which the rows come back doesn't matter.
std::multiset<std::string> StoredTexts(SDatabase& pDatabase) {
  SQuery q(&pDatabase);
  q.SQL().SetText("SELECT TXT_ERRO FROM GN_DLOGE");
  q.Open();
  std::multiset<std::string> texts;
  for (; !q.Eof(); q.Next()) texts.insert(q.Fields()[0].AsString());
  return texts;
}

// Callers pass ranges that don't overlap, which keeps every text distinct and lets a duplicate in
// the table be told from a second entry.
std::multiset<std::string> Write(TErrorLog& pLog, int pInFirst, int pInCount) {
  std::multiset<std::string> entries;
  for (int i = pInFirst; i < pInFirst + pInCount; ++i) {
    const std::string text = "entrada " + std::to_string(i);
    pLog.GrabarLogQ2(text);
    entries.insert(text);
  }
  return entries;
}

// The victim has to report its own backend pid, so it is asked first, over its own session. The
// second argument makes the server wait up to 10000 ms for that backend to end, so the test
// doesn't run on against a session still closing.
void Terminate(SDatabase& pAdmin, SDatabase& pVictim) {
  SQuery pid(&pVictim);
  pid.SQL().SetText("SELECT pg_backend_pid() AS PID");
  pid.Open();
  pAdmin.ExecSQL("SELECT pg_terminate_backend(" +
                 std::to_string(pid.FieldByName("PID").AsLargeInt()) + ", 10000)");
}

TEST(CachedErrorLogSession, RowsPendingWhenTheBackendIsTerminatedAreStoredOnce) {
  TLogTestDb db("PG", "cachesesion");
  if (!db.Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO not set";
  db.AddProgram("VNMPIDUN");
  const std::unique_ptr<SDatabase> caller = db.Connect();
  TLogHolder h;
  h.FLog.InicLogCache("VNMPIDUN", 1, 4711, *caller, "ADMIN", EncodeDate(2024, 3, 5), "", 0);
  // Ten rows stay below the 50 that trigger a flush, so all of them are still only in memory when
  // the session is killed.
  std::multiset<std::string> expected = Write(h.FLog, 0, 10);
  Terminate(db.Db(), *caller);
  EXPECT_FALSE(caller->Connected());
  h.FLog.AplicarLogCache();
  EXPECT_EQ(h.FLog.LogCachePendientes(), 0u);
  // Read over the admin connection, which sees only what the caller's new session has committed.
  EXPECT_EQ(StoredTexts(db.Db()), expected);
  // Once more: the automatic flush of the 50th row meets a lost session too.
  const std::multiset<std::string> more = Write(h.FLog, 10, 30);
  expected.insert(more.begin(), more.end());
  Terminate(db.Db(), *caller);
  // 30 rows are already pending, so the last of these 20 is the 50th and starts the flush while
  // the session is gone.
  const std::multiset<std::string> rest = Write(h.FLog, 40, 20);
  expected.insert(rest.begin(), rest.end());
  EXPECT_EQ(h.FLog.LogCachePendientes(), 0u) << "the 50th pending row flushed them all";
  EXPECT_EQ(StoredTexts(db.Db()), expected);
  // Nothing is pending any more, so this call must leave the 60 stored rows as they are.
  h.FLog.AplicarLogCache();
  EXPECT_EQ(StoredTexts(db.Db()), expected);
}

TEST(CachedErrorLogSession, RowsPendingAcrossAnImmediateRestartAreStoredOnce) {
  // The restart drops every session of the server, so the test runs one of its own and leaves the
  // shared test database alone.
  TPrivatePgServer server;
  if (!server.Available()) GTEST_SKIP() << "no private PostgreSQL server could be started";
  SDatabase db(server.Settings());
  CreateSuiteSchema(db);
  db.ExecSQL("INSERT INTO GN_PROGR (COD_PROG) VALUES ('VNMPIDUN')");
  TLogHolder h;
  h.FLog.InicLogCache("VNMPIDUN", 1, 4711, db, "ADMIN", EncodeDate(2024, 3, 5), "", 0);
  const std::multiset<std::string> expected = Write(h.FLog, 0, 10);
  // An immediate stop skips the clean shutdown, so the schema and the program row come back
  // through crash recovery. Without a running server the remaining checks mean nothing, hence
  // ASSERT.
  ASSERT_TRUE(server.Restart("immediate"));
  EXPECT_FALSE(db.Connected());
  h.FLog.AplicarLogCache();
  EXPECT_EQ(h.FLog.LogCachePendientes(), 0u);
  EXPECT_EQ(StoredTexts(db), expected);
}

}  // namespace
}  // namespace velora::testing
