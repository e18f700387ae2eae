#include <velora/gnlibre/errorlog/cached_error_log.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <velora/data/sdriver.h>
#include "log_fixture.h"
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>
#include "tests/support/expect_raises.h"

namespace velora::testing {
namespace {

constexpr const char* kMarker = "RECHAZAR";

using CachedErrorLog = LogBackendTest;

// Rejects every row whose text holds the marker, with a message of its own.
void RejectMarkedRows(TLogTestDb& pDb) {
  if (pDb.IsPg()) {
    pDb.Exec(
        "CREATE FUNCTION rechazar_fila() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF NEW.TXT_ERRO LIKE '%RECHAZAR%' THEN RAISE EXCEPTION 'fila rechazada por marca'; "
        "END IF; RETURN NEW; END $$");
    pDb.Exec(
        "CREATE TRIGGER rechazar BEFORE INSERT ON GN_DLOGE FOR EACH ROW "
        "EXECUTE FUNCTION rechazar_fila()");
  } else {
    pDb.Exec(
        "CREATE TRIGGER rechazar BEFORE INSERT ON GN_DLOGE WHEN NEW.TXT_ERRO LIKE "
        "'%RECHAZAR%' BEGIN SELECT RAISE(ABORT, 'fila rechazada por marca'); END");
  }
}

void AcceptAllRows(TLogTestDb& pDb) {
  pDb.Exec("DROP TRIGGER rechazar" + std::string(pDb.IsPg() ? " ON GN_DLOGE" : ""));
  if (pDb.IsPg()) pDb.Exec("DROP FUNCTION rechazar_fila()");
}

// Makes the commit of any transaction that stored a marked row fail; the rows themselves go in.
void FailCommitOfMarkedRows(TLogTestDb& pDb) {
  if (pDb.IsPg()) {
    pDb.Exec(
        "CREATE FUNCTION rechazar_commit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF NEW.TXT_ERRO LIKE '%RECHAZAR%' THEN RAISE EXCEPTION 'commit rechazado por marca'; "
        "END IF; RETURN NULL; END $$");
    pDb.Exec(
        "CREATE CONSTRAINT TRIGGER rechazar_commit AFTER INSERT ON GN_DLOGE "
        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION rechazar_commit()");
  } else {
    // A deferred foreign key that a marked row breaks until the end of its transaction.
    pDb.Exec("CREATE TABLE MARCA_PADRE (ID INTEGER PRIMARY KEY)");
    pDb.Exec(
        "CREATE TABLE MARCA_HIJO (ID INTEGER REFERENCES MARCA_PADRE (ID) "
        "DEFERRABLE INITIALLY DEFERRED)");
    pDb.Exec(
        "CREATE TRIGGER rechazar_commit AFTER INSERT ON GN_DLOGE WHEN NEW.TXT_ERRO LIKE "
        "'%RECHAZAR%' BEGIN INSERT INTO MARCA_HIJO (ID) VALUES (999); END");
  }
}

void AcceptCommits(TLogTestDb& pDb) {
  if (pDb.IsPg()) {
    pDb.Exec("DROP TRIGGER rechazar_commit ON GN_DLOGE");
  } else {
    pDb.Exec("INSERT INTO MARCA_PADRE (ID) VALUES (999)");
  }
}

// Every row exactly once: the texts are distinct by construction.
void ExpectStoredOnce(TLogTestDb& pDb, const std::vector<std::string>& pExpected) {
  std::vector<std::string> texts = pDb.Texts();
  std::multiset<std::string> got(texts.begin(), texts.end());
  std::multiset<std::string> want(pExpected.begin(), pExpected.end());
  EXPECT_EQ(got, want);
}

std::vector<std::string> WriteEntries(TErrorLog& pLog, int pInCount, int pInMarked = -1,
                                      int pInFirst = 0) {
  std::vector<std::string> entries;
  for (int i = pInFirst; i < pInFirst + pInCount; ++i) {
    const std::string message = "entrada " + std::to_string(i) + (i == pInMarked ? kMarker : "");
    pLog.GrabarLogQ2(message);
    entries.push_back(message);
  }
  return entries;
}

TEST_P(CachedErrorLog, FiftiethEntryFlushesAllAsSeparateRows) {
  InicLog(true);
  EXPECT_TRUE(H.FLog.CacheLogErrores());
  WriteEntries(H.FLog, 49);
  EXPECT_EQ(FDb->Count(), 0);
  EXPECT_EQ(H.FLog.LogCachePendientes(), 49u);
  H.FLog.GrabarLog(Variant(int32_t{50}), "ultima");
  EXPECT_EQ(FDb->Count(), 50);
  EXPECT_EQ(H.FLog.LogCachePendientes(), 0u);
  EXPECT_EQ(H.FLog.LogCacheUltimoError(), "");
  EXPECT_FALSE(FDb->Db().InTransaction());
  // Each row carries the key; the database numbers the rows.
  const auto rows = FDb->Rows(
      "SELECT COUNT(DISTINCT RMT_ERRO) FROM GN_DLOGE WHERE COD_EMPR = 1 "
      "AND RMT_LOGP = 4711 AND RTRIM(COD_PROG) = 'VNMPIDUN' AND ACT_ESTA = 'A'");
  EXPECT_EQ(rows.at(0).at(0), "50");
}

TEST_P(CachedErrorLog, CerrarLogStoresNothingAplicarStoresTheRest) {
  InicLog(true);
  const auto entries = WriteEntries(H.FLog, 10);
  TDateTime fin;
  TErrorLog::CerrarLog(TDateTime(), fin);
  EXPECT_EQ(FDb->Count(), 0);
  H.FLog.AplicarLogCache();
  ExpectStoredOnce(*FDb, entries);
  EXPECT_EQ(H.FLog.LogCachePendientes(), 0u);
  H.FLog.AplicarLogCache();  // nothing pending: nothing again
  EXPECT_EQ(FDb->Count(), 10);
}

TEST_P(CachedErrorLog, GrabarLogIsCutQ2IsWhole) {
  InicLog(true);
  const std::string message = Utf8Encode(std::u32string(3000, U'é'));
  H.FLog.GrabarLogQ2(message);
  H.FLog.GrabarLog(Variant(int32_t{1}), message);
  H.FLog.AplicarLogCache();
  const auto texts = FDb->Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], message);
  EXPECT_EQ(texts[1], Utf8Left("<b>1:</b>  " + message, 1024));
}

TEST_P(CachedErrorLog, EmptyFlushLeavesTheCallersTransactionAlone) {
  InicLog(true);
  FDb->Db().StartTransaction();
  FDb->AddProgram("PROPIO");
  H.FLog.AplicarLogCache();
  ASSERT_TRUE(FDb->Db().InTransaction());
  FDb->Db().Rollback();
  EXPECT_TRUE(FDb->Rows("SELECT COD_PROG FROM GN_PROGR WHERE COD_PROG = 'PROPIO'").empty());
}

TEST_P(CachedErrorLog, FlushInsideTheCallersTransactionUsesASavepoint) {
  InicLog(true);
  FDb->Db().StartTransaction();
  FDb->AddProgram("PROPIO");
  const auto entries = WriteEntries(H.FLog, 50);  // the 50th flushes
  EXPECT_TRUE(FDb->Db().InTransaction());
  EXPECT_EQ(H.FLog.LogCachePendientes(), 0u);
  FDb->Db().Commit();
  EXPECT_EQ(FDb->Rows("SELECT COD_PROG FROM GN_PROGR WHERE COD_PROG = 'PROPIO'").size(), 1u);
  ExpectStoredOnce(*FDb, entries);
}

TEST_P(CachedErrorLog, FailingRowInsideTheCallersTransactionSparesItsWork) {
  RejectMarkedRows(*FDb);
  InicLog(true);
  FDb->Db().StartTransaction();
  FDb->AddProgram("PROPIO");
  auto entries = WriteEntries(H.FLog, 50, 7);
  EXPECT_TRUE(FDb->Db().InTransaction());
  EXPECT_EQ(H.FLog.LogCachePendientes(), 1u);
  FDb->AddProgram("PROPIO2");  // the transaction is still usable
  FDb->Db().Commit();
  EXPECT_EQ(FDb->Rows("SELECT COD_PROG FROM GN_PROGR WHERE COD_PROG LIKE 'PROPIO%'").size(), 2u);
  AcceptAllRows(*FDb);
  H.FLog.AplicarLogCache();
  ExpectStoredOnce(*FDb, entries);
}

TEST_P(CachedErrorLog, EachFailingRowInTurnStaysPendingAlone) {
  RejectMarkedRows(*FDb);
  for (int marked = 0; marked < 50; ++marked) {
    SCOPED_TRACE(marked);
    FDb->Exec("DELETE FROM GN_DLOGE");
    InicLog(true, marked);
    const auto entries = WriteEntries(H.FLog, 50, marked);
    EXPECT_EQ(H.FLog.LogCachePendientes(), 1u);
    EXPECT_TRUE(ContainsText(H.FLog.LogCacheUltimoError(), "fila rechazada por marca"))
        << H.FLog.LogCacheUltimoError();
    EXPECT_FALSE(FDb->Db().InTransaction());
    std::vector<std::string> good = entries;
    good.erase(good.begin() + marked);
    ExpectStoredOnce(*FDb, good);
    // Retrying while the row still fails changes nothing.
    H.FLog.AplicarLogCache();
    EXPECT_EQ(H.FLog.LogCachePendientes(), 1u);
    ExpectStoredOnce(*FDb, good);
    // Once it is accepted, the one pending row goes in, and only it.
    AcceptAllRows(*FDb);
    H.FLog.AplicarLogCache();
    EXPECT_EQ(H.FLog.LogCachePendientes(), 0u);
    EXPECT_EQ(H.FLog.LogCacheUltimoError(), "");
    ExpectStoredOnce(*FDb, entries);
    RejectMarkedRows(*FDb);
  }
}

TEST_P(CachedErrorLog, FailedCommitKeepsTheWholeBatchPending) {
  FailCommitOfMarkedRows(*FDb);
  InicLog(true);
  const auto entries = WriteEntries(H.FLog, 50, 20);
  EXPECT_EQ(FDb->Count(), 0);
  EXPECT_EQ(H.FLog.LogCachePendientes(), 50u);
  EXPECT_NE(H.FLog.LogCacheUltimoError(), "");
  EXPECT_FALSE(FDb->Db().InTransaction());
  // A retry fails the same way and stores nothing.
  H.FLog.AplicarLogCache();
  EXPECT_EQ(FDb->Count(), 0);
  EXPECT_EQ(H.FLog.LogCachePendientes(), 50u);
  AcceptCommits(*FDb);
  H.FLog.AplicarLogCache();
  EXPECT_EQ(H.FLog.LogCachePendientes(), 0u);
  ExpectStoredOnce(*FDb, entries);
}

TEST_P(CachedErrorLog, FailedCommitAfterARefusedRowKeepsEveryRowPending) {
  FailCommitOfMarkedRows(*FDb);
  InicLog(true);
  // Entry 7 is refused as it is inserted; entry 30 makes the commit of its batch fail.
  std::vector<std::string> entries;
  for (int i = 0; i < 50; ++i) {
    std::string message = "entrada " + std::to_string(i);
    if (i == 7) message += kMarker;
    if (i == 30) message += "RECHAZAR_COMMIT";
    entries.push_back(message);
  }
  // The row trigger refuses only texts ending in the marker, so that entry 30 passes it.
  if (FDb->IsPg()) {
    FDb->Exec(
        "CREATE FUNCTION rechazar_fila() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF NEW.TXT_ERRO LIKE '%RECHAZAR' THEN RAISE EXCEPTION 'fila rechazada por marca'; "
        "END IF; RETURN NEW; END $$");
    FDb->Exec(
        "CREATE TRIGGER rechazar BEFORE INSERT ON GN_DLOGE FOR EACH ROW "
        "EXECUTE FUNCTION rechazar_fila()");
  } else {
    FDb->Exec(
        "CREATE TRIGGER rechazar BEFORE INSERT ON GN_DLOGE WHEN NEW.TXT_ERRO LIKE "
        "'%RECHAZAR' BEGIN SELECT RAISE(ABORT, 'fila rechazada por marca'); END");
  }
  for (const std::string& message : entries) H.FLog.GrabarLogQ2(message);
  EXPECT_EQ(FDb->Count(), 0);
  EXPECT_EQ(H.FLog.LogCachePendientes(), 50u);
  EXPECT_FALSE(FDb->Db().InTransaction());
  // The commit accepted again: all but the refused row go in, once.
  AcceptCommits(*FDb);
  H.FLog.AplicarLogCache();
  EXPECT_EQ(H.FLog.LogCachePendientes(), 1u);
  std::vector<std::string> good = entries;
  good.erase(good.begin() + 7);
  ExpectStoredOnce(*FDb, good);
  AcceptAllRows(*FDb);
  H.FLog.AplicarLogCache();
  EXPECT_EQ(H.FLog.LogCachePendientes(), 0u);
  ExpectStoredOnce(*FDb, entries);
}

TEST_P(CachedErrorLog, LaterInicLogKeepsPendingRowsUntilAplicar) {
  InicLog(true);
  const auto first = WriteEntries(H.FLog, 5);
  InicLog();  // plain mode again: the cached rows stay pending
  EXPECT_EQ(FDb->Count(), 0);
  EXPECT_EQ(H.FLog.LogCachePendientes(), 5u);
  H.FLog.AplicarLogCache();
  ExpectStoredOnce(*FDb, first);
}

TEST_P(CachedErrorLog, RowsPendingOnAClosedConnectionGoToTheNextOne) {
  auto first = FDb->Connect();
  H.FLog.InicLogCache("VNMPIDUN", 1, 4711, *first, "ADMIN", EncodeDate(2024, 3, 5), "", 0);
  const auto entries = WriteEntries(H.FLog, 3);
  InicLog(true);  // the fixture's connection
  EXPECT_EQ(H.FLog.LogCachePendientes(), 3u);
  first.reset();  // the caller frees its old connection: the cache must not reach for it
  H.FLog.AplicarLogCache();
  EXPECT_EQ(H.FLog.LogCachePendientes(), 0u);
  ExpectStoredOnce(*FDb, entries);
}

// The cached write is no database statement of the plain log: its failures carry no prefix.
TEST_P(CachedErrorLog, CachedWriteFailuresPropagateUnprefixed) {
  InicLog(true);
  FDb->Exec("DROP TABLE GN_DLOGE");
  for (bool q2 : {false, true}) {
    H.gBoIndErro = false;
    ExpectRaises<ESqlError>(
        [&] {
          if (q2) {
            H.FLog.GrabarLogQ2("x");
          } else {
            H.FLog.GrabarLog(Variant(int32_t{1}), "x");
          }
        },
        ::testing::Not(::testing::StartsWith("Error GrabarLog: ")));
    EXPECT_TRUE(H.gBoIndErro);
    EXPECT_EQ(H.FLog.LogCachePendientes(), 0u);
  }
}

// What the cache asks of the driver, counted; MaxParams, when set, lowers the number of values
// one statement may bind below the real driver's.
struct TDriverCounts {
  int Prepares = 0;
  int Executes = 0;
  std::size_t MaxParams = 0;
};

class TCountingStatement final : public TDriverStatement {
 public:
  TCountingStatement(std::unique_ptr<TDriverStatement> pInner, TDriverCounts& pCounts)
      : FInner(std::move(pInner)), FCounts(pCounts) {}
  TDriverResult Execute(const std::vector<TDriverParam>& pParams) override {
    ++FCounts.Executes;
    return FInner->Execute(pParams);
  }

 private:
  std::unique_ptr<TDriverStatement> FInner;
  TDriverCounts& FCounts;
};

class TCountingConnection final : public TDriverConnection {
 public:
  TCountingConnection(std::unique_ptr<TDriverConnection> pInner, TDriverCounts& pCounts)
      : FInner(std::move(pInner)), FCounts(pCounts) {}
  std::string Placeholder(std::size_t pIndex) const override { return FInner->Placeholder(pIndex); }
  std::unique_ptr<TDriverStatement> Prepare(const std::string& pStSql,
                                            std::size_t pParamCount) override {
    ++FCounts.Prepares;
    return std::make_unique<TCountingStatement>(FInner->Prepare(pStSql, pParamCount), FCounts);
  }
  void StartTransaction(int pIsolationLevel) override { FInner->StartTransaction(pIsolationLevel); }
  void Commit() override { FInner->Commit(); }
  void Rollback() override { FInner->Rollback(); }
  bool InTransaction() const override { return FInner->InTransaction(); }
  void Savepoint(const std::string& pStName) override { FInner->Savepoint(pStName); }
  void ReleaseSavepoint(const std::string& pStName) override { FInner->ReleaseSavepoint(pStName); }
  void RollbackToSavepoint(const std::string& pStName) override {
    FInner->RollbackToSavepoint(pStName);
  }
  bool FailureAbortsTransaction() const noexcept override {
    return FInner->FailureAbortsTransaction();
  }
  std::size_t MaxParamCount() const noexcept override {
    return FCounts.MaxParams != 0 ? FCounts.MaxParams : FInner->MaxParamCount();
  }

 private:
  std::unique_ptr<TDriverConnection> FInner;
  TDriverCounts& FCounts;
};

// The cache on a connection of the test database through the counting driver "CONTADOR".
class CachedErrorLogStatements : public LogBackendTest {
 protected:
  void SetUp() override {
    LogBackendTest::SetUp();
    if (IsSkipped()) return;
    FRegistration.emplace("CONTADOR", [this](const TDatabaseSettings& pSettings) {
      TDatabaseSettings real = pSettings;
      real.DriverName = GetParam();
      return std::make_unique<TCountingConnection>(ConnectDriver(real), FCounts);
    });
    FCounted = FDb->Connect("CONTADOR");
    H.FLog.InicLogCache("VNMPIDUN", 1, 4711, *FCounted, "ADMIN", EncodeDate(2024, 3, 5), "", 0);
  }
  // Destroyed in reverse: the connection first, then the driver it was made by.
  TDriverCounts FCounts;
  std::optional<TScopedDriverRegistration> FRegistration;
  std::unique_ptr<SDatabase> FCounted;
};

// One statement per batch of 50, prepared by the first flush and run again by every later one.
TEST_P(CachedErrorLogStatements, OneStatementPerBatchPreparedOnce) {
  std::vector<std::string> entries = WriteEntries(H.FLog, 50);
  EXPECT_EQ(H.FLog.LogCachePendientes(), 0u);
  const TDriverCounts afterFirst = FCounts;
  for (int batch = 1; batch <= 3; ++batch) {
    const int executes = FCounts.Executes;
    const auto more = WriteEntries(H.FLog, 50, -1, 50 * batch);
    entries.insert(entries.end(), more.begin(), more.end());
    EXPECT_EQ(FCounts.Executes - executes, 1) << "one insert for the batch";
  }
  EXPECT_EQ(FCounts.Prepares, afterFirst.Prepares);
  ExpectStoredOnce(*FDb, entries);
}

// Where the database binds fewer values than a batch needs, the batch goes in chunks; the full
// chunk and the last partial one keep their statements for the next flush.
TEST_P(CachedErrorLogStatements, ChunksFollowTheDatabasesLimitOfValues) {
  FCounts.MaxParams = 25;  // two rows of ten values
  std::vector<std::string> entries = WriteEntries(H.FLog, 7);
  H.FLog.AplicarLogCache();  // chunks of 2, 2, 2 and 1
  EXPECT_EQ(H.FLog.LogCachePendientes(), 0u);
  const TDriverCounts afterFirst = FCounts;
  for (const int count : {7, 50, 7}) {
    const int executes = FCounts.Executes;
    const auto more = WriteEntries(H.FLog, count, -1, static_cast<int>(entries.size()));
    entries.insert(entries.end(), more.begin(), more.end());
    H.FLog.AplicarLogCache();
    EXPECT_EQ(FCounts.Executes - executes, (count + 1) / 2);
  }
  EXPECT_EQ(FCounts.Prepares, afterFirst.Prepares);
  ExpectStoredOnce(*FDb, entries);
}

// More rows pending than one batch (commits refused for a while): 130 rows as 50, 50 and 30,
// each once, and a refused row among them stays pending alone.
TEST_P(CachedErrorLogStatements, LongBacklogGoesInChunksAndKeepsOnlyTheFailedRow) {
  FailCommitOfMarkedRows(*FDb);
  std::vector<std::string> entries = WriteEntries(H.FLog, 130, 0);
  EXPECT_EQ(H.FLog.LogCachePendientes(), 130u);
  EXPECT_EQ(FDb->Count(), 0);
  AcceptCommits(*FDb);
  const int executes = FCounts.Executes;
  H.FLog.AplicarLogCache();
  EXPECT_EQ(FCounts.Executes - executes, 3);
  EXPECT_EQ(H.FLog.LogCachePendientes(), 0u);
  ExpectStoredOnce(*FDb, entries);

  FDb->Exec("DELETE FROM GN_DLOGE");
  RejectMarkedRows(*FDb);
  FCounts.MaxParams = 100;  // ten rows a statement
  entries = WriteEntries(H.FLog, 49, 1033, 1000);
  H.FLog.AplicarLogCache();
  EXPECT_EQ(H.FLog.LogCachePendientes(), 1u);
  EXPECT_TRUE(ContainsText(H.FLog.LogCacheUltimoError(), "fila rechazada por marca"));
  std::vector<std::string> good = entries;
  good.erase(good.begin() + 33);
  ExpectStoredOnce(*FDb, good);
  AcceptAllRows(*FDb);
  H.FLog.AplicarLogCache();
  ExpectStoredOnce(*FDb, entries);
}

VELORA_INSTANTIATE_DRIVERS(CachedErrorLogStatements);

TEST(CachedErrorLogAlone, FlushWithoutAConnectionKeepsTheRows) {
  TCachedErrorLog cache;
  cache.Flush();  // nothing pending: nothing to say
  EXPECT_EQ(cache.LastFlushError(), "");
  EXPECT_THROW(cache.Add(TLogRow{}), EDatabaseError);
  EXPECT_EQ(cache.PendingCount(), 0u);
}

VELORA_INSTANTIATE_DRIVERS(CachedErrorLog);

}  // namespace
}  // namespace velora::testing
