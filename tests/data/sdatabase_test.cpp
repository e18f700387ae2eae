#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_databases.h"
#include "tests/support/expect_raises.h"

namespace velora {
namespace {

using testing::ExpectRaises;
using testing::TDatabaseTest;

// ---------------------------------------------------------------------------------------------
// A driver that records what it is asked to run, for the dialects that have no driver here.

struct TRecord {
  // Holds failed statements too, in the order they were executed.
  std::vector<std::string> Statements;
  // Counts connection objects built, so a reconnect shows up as 2.
  int Connects = 0;
};

// Takes part in the recording at Execute, not at Prepare: a statement that is prepared and never
// run leaves no trace. The record is held by reference and must outlive the statement.
class TRecordingStatement final : public TDriverStatement {
 public:
  TRecordingStatement(TRecord& pRecord, std::string pStSql)
      : FRecord(pRecord), FSql(std::move(pStSql)) {}
  TDriverResult Execute(const std::vector<TDriverParam>&) override {
    // Recorded before the failure check, so a text with FALLA is both logged and refused.
    FRecord.Statements.push_back(FSql);
    // FALLA anywhere in the text makes the statement fail, which lets a test choose the failing
    // statement by its wording alone.
    if (FSql.find("FALLA") != std::string::npos)
      throw ESqlError("Error al ejecutar la sentencia: FALLA", 1);
    return {};
  }

 private:
  TRecord& FRecord;
  std::string FSql;
};

// Keeps just enough state to answer InTransaction(); nothing reaches a database. Tests declare the
// TRecord before the SDatabase, so the record is destroyed after the connection that refers to it.
class TRecordingConnection final : public TDriverConnection {
 public:
  explicit TRecordingConnection(TRecord& pRecord) : FRecord(pRecord) { ++FRecord.Connects; }
  // Index 1 gives "@P1", the form the test expects in place of :PIN_A.
  std::string Placeholder(std::size_t pIndex) const override {
    return "@P" + std::to_string(pIndex);
  }
  std::unique_ptr<TDriverStatement> Prepare(const std::string& pStSql, std::size_t) override {
    return std::make_unique<TRecordingStatement>(FRecord, pStSql);
  }
  // The isolation level is ignored; only the flag changes, and both Commit and Rollback clear it.
  void StartTransaction(int) override { FBoInTransaction = true; }
  void Commit() override { FBoInTransaction = false; }
  void Rollback() override { FBoInTransaction = false; }
  bool InTransaction() const override { return FBoInTransaction; }
  void Savepoint(const std::string&) override {}
  void ReleaseSavepoint(const std::string&) override {}
  void RollbackToSavepoint(const std::string&) override {}

 private:
  TRecord& FRecord;
  bool FBoInTransaction = false;
};

// Only the driver name varies. The connect error test spells out the server, database and user set
// here, so changing them means changing its expected prefix.
TDatabaseSettings RecordingSettings(const std::string& pStDriver) {
  TDatabaseSettings settings;
  settings.DriverName = pStDriver;
  settings.Server = "servidor";
  settings.Database = "velora";
  settings.UserName = "usuario";
  settings.Password = "Clave-Secreta-42";
  return settings;
}

// The suite's after-connect settings per dialect.
void DialectAfterConnect(SDatabase& pDatabase) {
  // DriverName() returns the name as it was set, so "mssql" has to be folded to upper case before
  // it can match. A name other than these two runs nothing.
  const std::string driver = UpperCase(pDatabase.DriverName());
  if (driver == "MSSQL") {
    pDatabase.ExecSQL("SET NOCOUNT OFF");
    pDatabase.ExecSQL("SET DATEFORMAT dmy");
  } else if (driver == "ORA") {
    pDatabase.ExecSQL("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'");
  }
}

// Checks that the handler runs on a real connect, explicit or on demand, and not on a repeated
// Open().
TEST(SDatabaseDriver, AfterConnectRunsOncePerConnect) {
  const struct {
    const char* Driver;
    std::vector<std::string> Statements;
  } cases[] = {
      {"MSSQL", {"SET NOCOUNT OFF", "SET DATEFORMAT dmy"}},
      {"mssql", {"SET NOCOUNT OFF", "SET DATEFORMAT dmy"}},
      {"ORA", {"ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Driver);
    // A new record per case, so the statement list compared below starts empty and holds this
    // dialect's statements only.
    TRecord record;
    const TScopedDriverRegistration registration(c.Driver, [&record](const TDatabaseSettings&) {
      return std::make_unique<TRecordingConnection>(record);
    });
    SDatabase db(RecordingSettings(c.Driver));
    EXPECT_EQ(db.DriverName(), c.Driver) << "kept exactly as set";
    int calls = 0;
    db.SetAfterConnect([&calls](SDatabase& pSender) {
      ++calls;
      // The handler already sees an open connection, which it needs because it runs ExecSQL on it.
      EXPECT_TRUE(pSender.Connected());
      DialectAfterConnect(pSender);
    });
    db.Open();
    // Opening an open database does nothing: calls stays at 1 and no statement is recorded twice.
    db.Open();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(record.Statements, c.Statements);
    db.Close();
    EXPECT_FALSE(db.Connected());
    // The database is closed at this point, so the query itself must bring about the second
    // connect and with it the second handler call.
    SQuery q(&db);
    q.SQL().SetText("UPDATE T SET A = :PIN_A");
    q.ParamByName("PIN_A").SetAsInteger(1);
    q.ExecSQL();  // connects on demand
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(record.Connects, 2);
    // The handler's statements come first, so the update is the last entry. Its marker has become
    // the driver's placeholder, and the line end comes from SQL() holding the text as lines.
    EXPECT_EQ(record.Statements.back(), "UPDATE T SET A = @P1\r\n");
  }
}

TEST(SDatabaseDriver, AfterConnectFailureClosesTheConnection) {
  TRecord record;
  const TScopedDriverRegistration registration("MSSQL", [&record](const TDatabaseSettings&) {
    return std::make_unique<TRecordingConnection>(record);
  });
  SDatabase db(RecordingSettings("MSSQL"));
  int calls = 0;
  db.SetAfterConnect([&calls](SDatabase& pSender) {
    ++calls;
    pSender.ExecSQL("SET FALLA");
  });
  // The second attempt shows that the first left nothing half open: if the database still counted
  // as connected, Open() would return without raising and calls would stay at 1.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    ExpectRaises<ESqlError>([&] { db.Open(); }, "Error al ejecutar la sentencia: FALLA");
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(calls, attempt) << "every new connect runs the handler again";
  }
}

// Other tests register MSSQL and ORA for their own duration; this one relies on those
// registrations having ended. The name appears in the message as it was set, lower case included.
TEST(SDatabaseDriver, DialectsWithoutDriverRefuseToOpen) {
  for (const char* driver : {"MSSQL", "ORA", "mssql", "DB2"}) {
    SDatabase db(RecordingSettings(driver));
    SCOPED_TRACE(driver);
    // The whole message, so no secret in it either.
    ExpectRaises<EDatabaseError>(
        [&] { db.Open(); },
        std::string("Error al conectar: controlador '") + driver + "' no registrado");
    EXPECT_FALSE(db.Connected());
  }
  // With no driver name at all, Open() must raise as well.
  SDatabase unnamed;
  EXPECT_THROW(unnamed.Open(), EDatabaseError);
}

TEST(SDatabaseDriver, PasswordNeverInTheConnectError) {
  // A driver that echoes its settings, the worst case for a message.
  const TScopedDriverRegistration registration(
      "ORA", [](const TDatabaseSettings& pSettings) -> std::unique_ptr<TDriverConnection> {
        // The factory never returns, so the lambda states its return type; otherwise it would be
        // deduced as void and not fit a driver factory.
        throw ESqlError("login denied for " + pSettings.UserName + "/" + pSettings.Password +
                            " conninfo " + pSettings.ConnInfo,
                        1017);
      });
  // The secret comes either from the Password field or from inside ConnInfo, where it may be a
  // plain keyword value, one with blanks around the equals sign and quotes, or part of a URI.
  const struct {
    const char* Password;
    const char* ConnInfo;
    const char* Secret;
  } cases[] = {
      {"Clave-Secreta-42", "", "Clave-Secreta-42"},
      {"", "host=db password=Clave-Secreta-43 user=x", "Clave-Secreta-43"},
      {"", "host=db password = 'Clave Secreta\\'44' user=x", "Clave Secreta'44"},
      {"", "postgresql://x:Clave-Secreta-45@db/velora", "Clave-Secreta-45"},
  };
  for (const auto& c : cases) {
    TDatabaseSettings settings = RecordingSettings("ORA");
    settings.Password = c.Password;
    settings.ConnInfo = c.ConnInfo;
    SDatabase db(settings);
    // A try block instead of ExpectRaises, because several properties of the same exception are
    // checked.
    try {
      db.Open();
      FAIL() << "no exception";
    } catch (const ESqlError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.find(c.Secret), std::string::npos) << text;
      // The prefix names the connection without its password; the driver's own text follows it.
      EXPECT_TRUE(text.starts_with(
          "Error al conectar (driver=ORA server=servidor database=velora user=usuario): "))
          << text;
      // The mask must be present, which shows that the driver's text was kept and edited, not
      // dropped.
      EXPECT_NE(text.find("****"), std::string::npos) << text;
      // The driver's error code survives the rewording of the message.
      EXPECT_EQ(e.ErrorCode(), 1017);
    }
  }
}

// Driver name and settings can change only while disconnected. Both setters must raise on an open
// connection, and the same name is accepted once it is closed.
TEST(SDatabaseDriver, SettingsLockedWhileConnected) {
  TRecord record;
  const TScopedDriverRegistration registration("MSSQL", [&record](const TDatabaseSettings&) {
    return std::make_unique<TRecordingConnection>(record);
  });
  SDatabase db(RecordingSettings("MSSQL"));
  db.SetConnected(true);
  EXPECT_TRUE(db.Connected());
  EXPECT_THROW(db.SetDriverName("ORA"), EDatabaseError);
  EXPECT_THROW(db.SetSettings(RecordingSettings("ORA")), EDatabaseError);
  db.SetConnected(false);
  db.SetDriverName("ORA");
  EXPECT_EQ(db.DriverName(), "ORA");
}

TEST(SDatabaseDriver, ComponentSettings) {
  SDatabase db;
  EXPECT_FALSE(db.LoginPrompt());
  db.SetLoginPrompt(true);
  EXPECT_TRUE(db.LoginPrompt());
  EXPECT_FALSE(db.STransac());
  db.SetSTransac(true);
  EXPECT_TRUE(db.STransac());
  EXPECT_EQ(db.SIsolationLevel(), xiUnspecified);
  db.SetSIsolationLevel(xiSerializable);
  EXPECT_EQ(db.SIsolationLevel(), xiSerializable);
}

TEST(SDatabaseMapRules, FirstMatchingRuleWins) {
  SDatabase db;
  EXPECT_EQ(db.MapType(ftFMTBcd), ftFMTBcd) << "no rules: the driver's type";
  // ftFMTBcd has two rules, to ftFloat first and to ftCurrency last. The expected result is
  // ftFloat, so the order of the list matters. Types without a rule, such as ftInteger, come back
  // unchanged.
  db.SetMapRules({{ftFMTBcd, ftFloat},
                  {ftBCD, ftFloat},
                  {ftTimeStamp, ftDateTime},
                  {ftWideString, ftString},
                  {ftFMTBcd, ftCurrency}});
  const struct {
    TDataType From;
    TDataType To;
  } cases[] = {{ftFMTBcd, ftFloat},      {ftBCD, ftFloat},       {ftTimeStamp, ftDateTime},
               {ftWideString, ftString}, {ftInteger, ftInteger}, {ftString, ftString}};
  for (const auto& c : cases) EXPECT_EQ(db.MapType(c.From), c.To) << DataTypeName(c.From);
}

// The SQLSTATE decides: the messages are all "x", and the numeric code is 0 for both retryable and
// other failures. An exception that carries no state is not retryable.
TEST(SDatabaseErrors, RetryableFailures) {
  EXPECT_TRUE(IsRetryableFailure(ESqlError("x", 0, "40001")));
  EXPECT_TRUE(IsRetryableFailure(ESqlError("x", 0, "40P01")));
  EXPECT_TRUE(IsRetryableFailure(ESqlError("x", 5, "55P03")));
  EXPECT_FALSE(IsRetryableFailure(ESqlError("x", 0, "23505")));
  EXPECT_FALSE(IsRetryableFailure(EDatabaseError("x")));
  EXPECT_FALSE(IsRetryableFailure(std::runtime_error("x")));
  EXPECT_EQ(SqlStateOf(ESqlError("x", 0, "23505")), "23505");
  EXPECT_EQ(SqlStateOf(EDatabaseError("x")), "");
}

// ---------------------------------------------------------------------------------------------
// On each backend.

class SDatabaseDb : public TDatabaseTest {
 protected:
  // A skip inside the base SetUp() only returns from that function, so it has to be tested here;
  // otherwise Exec would run although the test is skipped.
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (IsSkipped()) return;
    Exec("CREATE TABLE MOV (N INTEGER NOT NULL, CONSTRAINT UQ_MOV UNIQUE (N))");
  }
  void Insert(SDatabase& pDatabase, int pN) {
    SQuery q(&pDatabase);
    q.SQL().SetText("INSERT INTO MOV (N) VALUES (:PIN_N)");
    q.ParamByName("PIN_N").SetAsInteger(pN);
    q.ExecSQL();
  }
  void Insert(int pN) { Insert(Db(), pN); }
  // Returns the rows as sorted, comma-separated text: rows 5 and 2 give "2,5", an empty table
  // gives "". It reads through Db(), so it also sees that connection's uncommitted rows.
  std::string Values() {
    SQuery q(&Db());
    q.SQL().SetText("SELECT N FROM MOV ORDER BY N");
    q.Open();
    std::string text;
    for (; !q.Eof(); q.Next()) text += (text.empty() ? "" : ",") + q.FieldByName("N").AsString();
    return text;
  }
};

TEST_P(SDatabaseDb, CommitKeepsAndRollbackUndoes) {
  EXPECT_FALSE(Db().InTransaction());
  Db().StartTransaction();
  EXPECT_TRUE(Db().InTransaction());
  Insert(1);
  Db().Commit();
  EXPECT_FALSE(Db().InTransaction());
  Db().StartTransaction();
  Insert(2);
  Db().Rollback();
  EXPECT_FALSE(Db().InTransaction());
  EXPECT_EQ(Values(), "1");
}

TEST_P(SDatabaseDb, TransactionMisuseRaises) {
  // Each case must raise a plain message of its own, checked in full. The cases share one
  // connection and run in order.
  const struct {
    const char* Label;
    std::function<void(SDatabase&)> Run;
    const char* Message;
  } cases[] = {
      {"commit without transaction", [](SDatabase& d) { d.Commit(); },
       "Error al confirmar la transacción: no hay una transacción activa"},
      {"rollback without transaction", [](SDatabase& d) { d.Rollback(); },
       "Error al deshacer la transacción: no hay una transacción activa"},
      {"second start",
       [](SDatabase& d) {
         // The first start succeeds and stays open; only the second raises.
         d.StartTransaction();
         d.StartTransaction();
       },
       "Error al iniciar la transacción: ya hay una transacción activa"},
      {"savepoint without transaction", [](SDatabase& d) { d.Savepoint("SP1"); },
       "Error al crear el punto de guardado: no hay una transacción activa"},
      {"savepoint name with blank",
       [](SDatabase& d) {
         d.StartTransaction();
         d.Savepoint("SP 1");
       },
       "Error al crear el punto de guardado: nombre de punto de guardado no válido 'SP 1'"},
      {"savepoint name with statement",
       [](SDatabase& d) {
         d.StartTransaction();
         // The name goes into SQL text as an identifier and cannot be bound as a parameter, so it
         // is checked and refused.
         d.RollbackToSavepoint("A; COMMIT");
       },
       "Error al volver al punto de guardado: nombre de punto de guardado no válido 'A; COMMIT'"},
      {"statement with a marker",
       [](SDatabase& d) { d.ExecSQL("DELETE FROM MOV WHERE N = :PIN_N"); },
       "Error al ejecutar la sentencia: la sentencia tiene parámetros; ejecútela con SQuery"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Label);
    ExpectRaises<EDatabaseError>([&] { c.Run(Db()); }, c.Message);
    // Cases that start a transaction before failing leave it open, which would make the next case
    // fail for the wrong reason.
    if (Db().InTransaction()) Db().Rollback();
  }
}

TEST_P(SDatabaseDb, NestedSavepoints) {
  Db().StartTransaction();
  Insert(1);
  Db().Savepoint("SP_A");
  Insert(2);
  Db().Savepoint("SP_B");
  Insert(3);
  // Rolling back to a savepoint keeps the savepoint itself, so releasing SP_B on the next line is
  // valid.
  Db().RollbackToSavepoint("SP_B");  // undoes 3
  Db().ReleaseSavepoint("SP_B");
  Insert(4);
  // Releasing SP_A undoes nothing; 2 and 4 now simply belong to the transaction.
  Db().ReleaseSavepoint("SP_A");
  Db().Commit();
  EXPECT_EQ(Values(), "1,2,4");

  Db().StartTransaction();
  Insert(5);
  Db().Savepoint("SP_A");
  Insert(6);
  Db().Savepoint("SP_B");
  Insert(7);
  // SP_B was set after SP_A and disappears with it, so only 5 joins the earlier rows.
  Db().RollbackToSavepoint("SP_A");  // undoes 6 and 7
  Db().Commit();
  EXPECT_EQ(Values(), "1,2,4,5");
}

TEST_P(SDatabaseDb, SavepointRescuesTheTransactionAfterAFailure) {
  Db().StartTransaction();
  Insert(1);
  {
    // The guard sets the savepoint when built. It is never released here, so its destructor rolls
    // back to it after the failed insert.
    SSavepointGuard sp(Db(), "FILA");
    EXPECT_THROW(Insert(1), EDatabaseError);
  }  // rolled back to the savepoint: the transaction goes on (PostgreSQL would refuse otherwise)
  Insert(2);
  Db().Commit();
  EXPECT_EQ(Values(), "1,2");
}

// PostgreSQL spoils a transaction in which a statement failed; its commit must not pass for
// success. SQLite undoes only the failed statement and commits the rest.
TEST_P(SDatabaseDb, CommitAfterAFailedStatement) {
  Db().StartTransaction();
  Insert(1);
  EXPECT_THROW(Insert(1), ESqlError);
  if (IsPg()) {
    ExpectRaises<ESqlError>([&] { Db().Commit(); },
                            ::testing::HasSubstr("la transacción se deshizo"));
    // The transaction is over even though Commit() raised, so no Rollback() is needed, and the
    // valid first insert is lost with it.
    EXPECT_FALSE(Db().InTransaction());
    EXPECT_EQ(Values(), "");
  } else {
    Db().Commit();
    EXPECT_EQ(Values(), "1");
  }
}

// Covers the guards' ways to end: left alone, committed or released, rolled back, and ended by
// someone else.
TEST_P(SDatabaseDb, Guards) {
  {
    STransactionGuard tx(Db());
    Insert(1);
  }
  EXPECT_FALSE(Db().InTransaction());
  EXPECT_EQ(Values(), "") << "a guard that is not committed rolls back";
  {
    STransactionGuard tx(Db());
    Insert(2);
    {
      SSavepointGuard sp(Db(), "SP_1");
      Insert(3);
      {
        SSavepointGuard inner(Db(), "SP_2");
        Insert(4);
        // Releasing the inner savepoint only hands 4 to SP_1. That one is not released, so its
        // rollback still removes 4.
        inner.Release();
      }
    }  // 3 and 4 go with SP_1
    {
      // The name SP_1 can be used again once the earlier guard is gone.
      SSavepointGuard sp(Db(), "SP_1");
      Insert(5);
      sp.Release();
    }
    tx.Commit();
    EXPECT_FALSE(tx.Active());
  }
  EXPECT_EQ(Values(), "2,5");
  {
    STransactionGuard tx(Db());
    Insert(6);
    tx.Rollback();
  }
  {
    STransactionGuard tx(Db());
    Insert(7);
    Db().Rollback();  // ended behind the guard's back: its destructor stays quiet
  }
  EXPECT_EQ(Values(), "2,5");
}

TEST_P(SDatabaseDb, CloseRollsBackAnOpenTransaction) {
  // A second connection is closed, so Db() stays usable to check that nothing was stored.
  auto other = TestDb().Connect();
  other->StartTransaction();
  Insert(*other, 1);
  other->Close();
  EXPECT_FALSE(other->InTransaction());
  EXPECT_EQ(Values(), "");
}

// The level can be changed while connected, but between transactions, and is read at
// StartTransaction(). On SQLite the test only shows that both levels are accepted.
TEST_P(SDatabaseDb, IsolationLevelAppliesToStartTransaction) {
  Db().SetSIsolationLevel(xiSerializable);
  Db().StartTransaction();
  if (IsPg()) {
    EXPECT_EQ(Scalar("SHOW transaction_isolation"), "serializable");
  }
  Insert(1);
  Db().Commit();
  Db().SetSIsolationLevel(xiReadCommitted);
  Db().StartTransaction();
  if (IsPg()) {
    EXPECT_EQ(Scalar("SHOW transaction_isolation"), "read committed");
  }
  Db().Commit();
  EXPECT_EQ(Values(), "1");
}

TEST_P(SDatabaseDb, AfterConnectOnARealConnection) {
  SDatabase db(TestDb().Settings());
  int calls = 0;
  db.SetAfterConnect([&calls](SDatabase& pSender) {
    ++calls;
    // A temporary table belongs to its connection. Creating it again on the second Open() works
    // only because Close() really ended the first one.
    pSender.ExecSQL("CREATE TEMPORARY TABLE SESION (N INTEGER)");
  });
  db.Open();
  EXPECT_EQ(ScalarOn(db, "SELECT COUNT(*) FROM SESION"), "0");
  db.Close();
  db.Open();
  EXPECT_EQ(calls, 2);

  SDatabase failing(TestDb().Settings());
  failing.SetAfterConnect([](SDatabase& pSender) { pSender.ExecSQL("SELECT * FROM no_existe"); });
  EXPECT_THROW(failing.Open(), ESqlError);
  EXPECT_FALSE(failing.Connected());
}

// Both backends must report the same SQLSTATE, so callers can recognise a duplicate without
// knowing the database; the numeric code stays specific to the backend.
TEST_P(SDatabaseDb, UniqueViolationCarriesItsCode) {
  Insert(1);
  try {
    Insert(1);
    FAIL() << "no exception";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.SqlState(), "23505") << e.what();
    EXPECT_FALSE(IsRetryableFailure(e));
    if (!IsPg()) {
      EXPECT_EQ(e.ErrorCode(), 2067) << "SQLITE_CONSTRAINT_UNIQUE";
    }
  }
}

TEST_P(SDatabaseDb, ChrGivesTheCharacter) {
  // The numbers are Unicode code points: 241 is ñ and 8364 is €, so the result must not be cut to
  // single bytes.
  EXPECT_EQ(Scalar("SELECT CHR(65) || CHR(241) || CHR(8364) || CHR(13) || CHR(10) AS C"),
            "Añ€\r\n");
  // Scalar shows NULL as "<null>", which keeps it apart from an empty string.
  EXPECT_EQ(Scalar("SELECT CHR(NULL) AS C"), "<null>");
}

TEST_P(SDatabaseDb, RefusesTwoStatementsInOneText) {
  EXPECT_THROW(Exec("INSERT INTO MOV (N) VALUES (1); INSERT INTO MOV (N) VALUES (2)"), ESqlError);
  // Neither row may be there: the text is refused as a whole, not after its first statement has
  // run.
  EXPECT_EQ(Values(), "");
}

TEST_P(SDatabaseDb, PasswordNotInTheErrorOfARealConnect) {
  TDatabaseSettings settings = TestDb().Settings();
  settings.Password = "Clave-Secreta-46";
  if (IsPg()) {
    // A wrong password against the server, then an address where nothing listens.
    for (const char* server : {"", "127.0.0.1:1"}) {
      settings.Server = server;
      SDatabase db(settings);
      try {
        db.Open();
        FAIL() << "no exception";
      } catch (const ESqlError& e) {
        EXPECT_EQ(std::string(e.what()).find("Clave-Secreta-46"), std::string::npos) << e.what();
        EXPECT_TRUE(std::string(e.what()).starts_with("Error al conectar (driver=PG")) << e.what();
      }
    }
  } else {
    // The folder does not exist, so SQLite cannot create the file and the open fails.
    settings.Database = "/no/existe/carpeta/velora.db";
    SDatabase db(settings);
    try {
      db.Open();
      FAIL() << "no exception";
    } catch (const ESqlError& e) {
      EXPECT_EQ(std::string(e.what()).find("Clave-Secreta-46"), std::string::npos) << e.what();
      EXPECT_TRUE(
          std::string(e.what()).starts_with("Error al conectar (driver=SQLITE database=/no/existe"))
          << e.what();
    }
  }
}

// A writer that finds the database locked waits up to the busy timeout (SQLite) or the lock
// timeout (PostgreSQL), then fails with a failure the caller can tell apart and retry.
TEST_P(SDatabaseDb, LockWaitFailsRetryably) {
  // Inserted outside a transaction, so the row is already committed and visible to the second
  // connection.
  Insert(1);
  Db().StartTransaction();
  SQuery lockRow(&Db());
  lockRow.SQL().SetText("UPDATE MOV SET N = 2 WHERE N = 1");
  // From here until the rollback the first connection holds the lock: on the row in PostgreSQL, on
  // the whole database in SQLite.
  lockRow.ExecSQL();

  TDatabaseSettings settings = TestDb().Settings();
  settings.BusyTimeoutMs = 50;
  SDatabase other(settings);
  // PostgreSQL reads a bare 50 as milliseconds. The setting lasts for the session, so it also
  // covers the retry below.
  if (IsPg()) other.ExecSQL("SET lock_timeout = 50");
  try {
    other.ExecSQL("UPDATE MOV SET N = 3 WHERE N = 1");
    FAIL() << "no exception";
  } catch (const ESqlError& e) {
    EXPECT_TRUE(IsRetryableFailure(e)) << e.what();
    EXPECT_EQ(e.SqlState(), "55P03") << e.what();
  }
  // Rolling back puts N back to 1, so the retry finds its row and reports 1 affected. After a
  // commit N would be 2 and the update would match nothing.
  Db().Rollback();
  EXPECT_EQ(other.ExecSQL("UPDATE MOV SET N = 3 WHERE N = 1"), 1) << "the retry succeeds";
}

// With a long enough timeout the second writer waits for the first to commit.
TEST_P(SDatabaseDb, BusyTimeoutWaitsForTheOtherConnection) {
  Db().StartTransaction();
  Insert(1);
  auto other = TestDb().Connect();
  // Until the join, only this thread uses Db() and the main thread uses only the other connection.
  // The 100 ms delay is far below the 10000 ms busy timeout that Db() reports in
  // SqliteConnectionSettings.
  std::thread committer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Db().Commit();
  });
  other->StartTransaction();  // SQLite: BEGIN IMMEDIATE waits for the write lock
  Insert(*other, 2);          // PostgreSQL: no conflict on another key
  other->Commit();
  // Joined before Values(), which uses Db() again and needs the first commit to be done.
  committer.join();
  EXPECT_EQ(Values(), "1,2");
}

TEST_P(SDatabaseDb, SqliteConnectionSettings) {
  if (IsPg()) GTEST_SKIP() << "SQLite only";
  EXPECT_EQ(Scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(Scalar("PRAGMA foreign_keys"), "1");
  TDatabaseSettings settings = TestDb().Settings();
  settings.BusyTimeoutMs = 1234;
  SDatabase db(settings);
  // The timeout belongs to each connection: 1234 here leaves the value on Db() as it was.
  EXPECT_EQ(ScalarOn(db, "PRAGMA busy_timeout"), "1234");
  EXPECT_EQ(ScalarOn(Db(), "PRAGMA busy_timeout"), "10000");
  EXPECT_THROW(Exec("SELECT CHR(-1)"), ESqlError);
  // 1114112 is 0x110000, one past the last Unicode code point, so both ends of the range are
  // checked.
  EXPECT_THROW(Exec("SELECT CHR(1114112)"), ESqlError);
}

TEST_P(SDatabaseDb, SqliteSynchronousSetting) {
  if (IsPg()) GTEST_SKIP() << "SQLite only";
  EXPECT_EQ(Scalar("PRAGMA synchronous"), "2") << "FULL unless the settings say otherwise";
  const struct {
    TSqliteSynchronous Setting;
    const char* Pragma;
  } cases[] = {{TSqliteSynchronous::Off, "0"},
               {TSqliteSynchronous::Normal, "1"},
               {TSqliteSynchronous::Full, "2"},
               {TSqliteSynchronous::Extra, "3"}};
  for (const auto& c : cases) {
    TDatabaseSettings settings = TestDb().Settings();
    settings.Synchronous = c.Setting;
    SDatabase db(settings);
    EXPECT_EQ(ScalarOn(db, "PRAGMA synchronous"), c.Pragma);
  }
}

TEST_P(SDatabaseDb, SqliteReadOnlyConnectionReadsAndNothingElse) {
  if (IsPg()) GTEST_SKIP() << "SQLite only";
  // Tables and rows are made through Db(), since the connection under test cannot write.
  Exec("CREATE TABLE ABIERTA (A INTEGER)");
  Exec("CREATE TABLE OCULTA (CLAVE TEXT)");
  Exec("INSERT INTO ABIERTA VALUES (1)");
  Exec("INSERT INTO OCULTA VALUES ('x')");
  TDatabaseSettings settings = TestDb().Settings();
  settings.ReadOnly = true;
  // Given in lower case while the table was created as OCULTA. The refused queries use both
  // spellings, so hiding must ignore case.
  settings.HiddenTables = {"oculta"};
  settings.InterruptAfterMs = 200;
  SDatabase db(settings);
  EXPECT_EQ(ScalarOn(db, "SELECT COUNT(*) FROM ABIERTA"), "1");
  const char* refused[] = {
      "INSERT INTO ABIERTA VALUES (2)",
      "UPDATE ABIERTA SET A = 3",
      "DELETE FROM ABIERTA",
      "CREATE TABLE NUEVA (A INTEGER)",
      "DROP TABLE ABIERTA",
      "PRAGMA writable_schema = 1",
      "ATTACH DATABASE ':memory:' AS otra",
      "SELECT CLAVE FROM OCULTA",
      "SELECT (SELECT COUNT(*) FROM oculta)",
  };
  for (const char* sql : refused) EXPECT_THROW(ScalarOn(db, sql), ESqlError) << sql;
  // A transaction of its own is allowed (it takes no write lock), and so is a savepoint.
  db.StartTransaction();
  db.Savepoint("SP");
  db.ReleaseSavepoint("SP");
  db.Rollback();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(
      [&] {
        // The recursion has no end condition, so only the time limit can stop this query.
        ScalarOn(db,
                 "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) "
                 "FROM r");
      },
      ::testing::ThrowsMessage<ESqlError>(::testing::HasSubstr("tiempo máximo de 200 ms")));
  // The bound is loose, well above the 200 ms limit: it shows that the query was really
  // interrupted without depending on exact timing.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // Read through the writable connection, to confirm that none of the refused statements changed
  // the table.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ABIERTA"), "1");
}

// The time limit is that of a statement's run: reading a large schema while a statement is
// prepared, on a connection's first statement or after another connection changed the schema
// long after the last run, is never cut short by it.
TEST_P(SDatabaseDb, SqliteTimeLimitLeavesThePreparingOfAStatementAlone) {
  if (IsPg()) GTEST_SKIP() << "SQLite only";
  // Three hundred tables make the schema slow enough to read that a limit applied to preparing
  // could show.
  for (int i = 0; i < 300; ++i) Exec("CREATE TABLE ESQUEMA_" + std::to_string(i) + " (A INTEGER)");
  TDatabaseSettings settings = TestDb().Settings();
  settings.ReadOnly = true;
  settings.InterruptAfterMs = 50;
  SDatabase db(settings);
  EXPECT_EQ(ScalarOn(db, "SELECT COUNT(*) FROM ESQUEMA_299"), "0");
  // Waits 100 ms, twice the limit, so a clock still counting from the last run would already have
  // expired.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Changing the schema from Db() forces the other connection to read it again when it prepares
  // its next statement.
  Exec("CREATE TABLE ESQUEMA_NUEVA (A INTEGER)");
  EXPECT_EQ(ScalarOn(db, "SELECT COUNT(*) FROM ESQUEMA_NUEVA"), "0");
}

// The TEST_P bodies above run only through this instantiation, once for each backend.
VELORA_INSTANTIATE_BACKENDS(SDatabaseDb);

}  // namespace
}  // namespace velora
