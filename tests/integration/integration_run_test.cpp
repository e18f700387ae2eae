/*
 * Exercises integration runs end to end: rows go from a selection source through a run into an
 * embedded store in a temporary folder, and the tests then read back the outcome, the progress
 * row, the run row and the error log. The fixture's Run helpers build a new run object per call
 * over the same database, target and cancel flag, so a second run in a test meets what the first
 * one stored. Faults come from the target's hook, a source that throws, a trigger or a faulty
 * SQLite file layer. Requests share one session, company, user and program, hence one progress
 * row, while the GUID tells the runs apart.
 */
#include <gtest/gtest.h>
#include <velora/data/schema/suite_schema.h>
#include <velora/data/squery.h>
#include <velora/integration/embedded_business_system.h>
#include <velora/integration/integration_run.h>
#include <velora/integration/progress_registry.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/data/test_databases.h"
#include "tests/support/faulty_sqlite_vfs.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

// SetUp registers a program under this name, and the requests, run rows and progress keys below
// use the same one, so they have to change together.
constexpr const char* kProgram = "VNmPidun";

// The row passes the partner checks as it stands, so a test that wants a bad row only has to spoil
// one column. The code is stored as a double, the same form the record tests feed to the reader.
TSelectionRow PartnerRow(int pInCode, std::string pStName = "ANA") {
  return {{"COD_EMPL", Variant(static_cast<double>(pInCode))},
          {"NOM_EMPL", Variant(std::move(pStName))},
          {"APE_EMPL", Variant("PÉREZ")},
          {"BOX_MAIL", Variant("ana@ej.co")}};
}

// Codes start at 1, so the row at index i has code i + 1: spoiling rows[3] makes the partner with
// code 4 fail.
std::vector<TSelectionRow> PartnerRows(int pInCount) {
  std::vector<TSelectionRow> rows;
  for (int code = 1; code <= pInCount; ++code) rows.push_back(PartnerRow(code));
  return rows;
}

// The embedded store, with a hook before each create (to cancel, fail or look around).
class THookedTarget : public IBusinessSystem {
 public:
  explicit THookedTarget(const std::filesystem::path& pPath) : FStore(pPath) {}
  TCreateOutcome CreatePartner(const TBusinessPartner& pPartner) override {
    // Counted before the hook runs, so the hook sees 1 for the first create, and an attempt that
    // the hook makes fail still uses up a number.
    ++FCreates;
    if (BeforeCreate) BeforeCreate(FCreates);
    return FStore.CreatePartner(pPartner);
  }
  TCreateOutcome CreateEmployee(const TEmployeeHire& pHire) override {
    ++FCreates;
    if (BeforeCreate) BeforeCreate(FCreates);
    return FStore.CreateEmployee(pHire);
  }
  void Commit() override {
    // Counted before the store is asked, so a commit that throws is counted as well.
    ++Commits;
    FStore.Commit();
  }
  std::string Describe() const override { return FStore.Describe(); }

  // Receives the number of the create attempt, with partners and employees on one count. A throw
  // from here leaves before FStore is called, so that record is not created; an empty hook is
  // skipped.
  std::function<void(int)> BeforeCreate;
  // Public so that tests can ask the store itself what it holds, independently of the counts a run
  // reports.
  TEmbeddedBusinessSystem FStore;
  int Commits = 0;

 private:
  int FCreates = 0;
};

class IntegrationRunTest : public testing::TDatabaseTest {
 protected:
  void SetUp() override {
    testing::TFaultySqliteVfs::Instance();  // before the store opens
    TDatabaseTest::SetUp();
    // A skip inside the base SetUp only returns from that function, so without this check the
    // schema would be created for a test that is not going to run.
    if (IsSkipped()) return;
    CreateSuiteSchema(Db());
    InsertProgram(Db(), kProgram, "Proceso de Integracion por Demanda Dunar");
    // The commit failure test aims its faulty file layer at this same path, so the file name must
    // match there.
    FTarget = std::make_unique<THookedTarget>(FFolder.Path() / "negocio.db");
  }

  // Session, company, user and program are fixed, which makes two requests in one test share a
  // progress row. The GUID must differ between runs of a test, as a repeated one is refused.
  TRunRequest Request(const std::string& pStGuid,
                      TCreationType pType = TCreationType::SocioNegocio) {
    TRunRequest request;
    request.Type = pType;
    request.SessionId = 4711;
    request.Guid = pStGuid;
    request.Company = 1;
    request.User = "ADMIN";
    request.Program = kProgram;
    return request;
  }

  // Wraps the rows in a selection source that lives until the run has returned, then goes on to
  // the overload below. Tests that need other settings or a source of their own call that overload
  // directly.
  TRunOutcome Run(const TRunRequest& pRequest, const std::vector<TSelectionRow>& pRows,
                  std::chrono::milliseconds pProgressEvery = std::chrono::milliseconds(250)) {
    TRowsSelection selection(pRows);
    return Run(pRequest, selection, Settings(pProgressEvery));
  }
  TRunOutcome Run(const TRunRequest& pRequest, ISelectionSource& pRows,
                  const TIntegrationRun::TSettings& pSettings) {
    TDtmGnLibre library;
    // The clock stands still at 46000.5, so the elapsed time in a log text comes out as zero
    // whatever the real duration.
    TIntegrationRun run(
        Db(), *FTarget, library, [] { return TDateTime(46000.5); }, pSettings);
    return run.Execute(pRequest, pRows, FCancel);
  }
  // Changes the checkpoint interval and leaves the other settings at their defaults. An hour rules
  // out timed checkpoints within a test; zero makes them as frequent as they can be.
  static TIntegrationRun::TSettings Settings(std::chrono::milliseconds pProgressEvery) {
    TIntegrationRun::TSettings settings;
    settings.ProgressEvery = pProgressEvery;
    return settings;
  }

  // Declared before FTarget and therefore destroyed after it, so the store is gone before the
  // folder that contains its file.
  testing::TTempFolder FFolder{"velora-run"};
  std::unique_ptr<THookedTarget> FTarget;
  // Handed to Execute by Run, and set from within a hook to cancel in the middle of a run.
  // GoogleTest builds a new fixture for each test, so it starts out false.
  std::atomic<bool> FCancel{false};
};

TEST_P(IntegrationRunTest, ARunCreatesEveryoneAndTheSecondFindsThemAll) {
  const TRunOutcome first = Run(Request("{G1}"), PartnerRows(30));
  EXPECT_EQ(first.Result, kRunSucceeded);
  EXPECT_EQ(first.Message, "");
  EXPECT_EQ(first.Counts.Created, 30);
  EXPECT_EQ(first.LogText,
            "Integración {G1}: 30 registros, 30 creados, 0 ya existentes, 0 con errores; tiempo "
            "0D:0H:0M:0S.");
  // NRO_REGI is the number of rows processed and NUM_RGPR the total. They agree here because the
  // run finished; the silent system test below has them apart, at 3 and 2000.
  EXPECT_EQ(Scalar("SELECT NRO_REGI FROM GN_RGPRO WHERE RMT_IPRO = 4711"), "30");
  EXPECT_EQ(Scalar("SELECT NUM_RGPR FROM GN_RGPRO WHERE RMT_IPRO = 4711"), "30");
  EXPECT_EQ(Scalar("SELECT DES_RGPR FROM GN_RGPRO WHERE RMT_IPRO = 4711"), "Terminado");

  // The same 30 codes under a new GUID: they are matched against the store, so none is created
  // again and the store still holds 30.
  const TRunOutcome second = Run(Request("{G2}"), PartnerRows(30));
  EXPECT_EQ(second.Result, kRunSucceeded);
  EXPECT_EQ(second.Counts.Created, 0);
  EXPECT_EQ(second.Counts.AlreadyPresent, 30);
  EXPECT_EQ(FTarget->FStore.PartnerCount(), 30);
  EXPECT_EQ(Count("GN_RGPRO"), 1) << "one progress row per run key";

  TRunRegistry registry(Db());
  const auto row = registry.Find("{G2}");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Status, TRunStatus::Succeeded);
  EXPECT_EQ(row->Counts.AlreadyPresent, 30);
  EXPECT_EQ(row->Counts.Total, 30);
  EXPECT_TRUE(row->End);
}

TEST_P(IntegrationRunTest, BadRowsAreLoggedAndTheRunGoesOn) {
  std::vector<TSelectionRow> rows = PartnerRows(10);
  // Indexes 3 and 7 carry codes 4 and 8, which is how the log lines below begin. The other eight
  // rows stay valid and must still be created.
  rows[3]["NOM_EMPL"] = Variant("");
  rows[7]["BOX_MAIL"] = Variant("sin-arroba");
  const TRunOutcome outcome = Run(Request("{G3}"), rows);
  EXPECT_EQ(outcome.Result, kRunRowsFailed);
  EXPECT_EQ(outcome.Message, "2 de 10 registros no se pudieron integrar; vea el log de errores.");
  EXPECT_EQ(outcome.Counts.Created, 8);
  EXPECT_EQ(outcome.Counts.Failed, 2);
  std::string log;
  SQuery entries(&Db());
  entries.SQL().Add("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 4711 AND COD_EMPR = 1");
  for (entries.Open(); !entries.Eof(); entries.Next()) {
    log += entries.FieldByName("TXT_ERRO").AsString() + "\n";
  }
  EXPECT_NE(log.find("<b>4:</b>  NOM_EMPL es obligatorio"), std::string::npos) << log;
  EXPECT_NE(log.find("<b>8:</b>  BOX_MAIL no es un correo válido: sin-arroba"), std::string::npos)
      << log;
  // The run reached its last row, yet its stored status is Failed because some rows failed. Only
  // the result, kRunRowsFailed against kRunAborted, tells this apart from a run that broke off.
  EXPECT_EQ(TRunRegistry(Db()).Find("{G3}")->Status, TRunStatus::Failed);
}

TEST_P(IntegrationRunTest, EmployeesAreKeyedByCodeAndContract) {
  std::vector<TSelectionRow> rows;
  // All three rows have code 9. The third repeats the contract of the first and so is found as
  // already present within the same run, leaving two employees.
  for (const char* contract : {"C1", "C2", "C1"}) {
    rows.push_back({{"COD_EMPL", Variant(9.0)},
                    {"NRO_CONT", Variant(contract)},
                    {"FEC_INGR", Variant(TDateTime(45000.0))},
                    {"NOM_EMPL", Variant("LUIS")},
                    {"APE_EMPL", Variant("GÓMEZ")}});
  }
  const TRunOutcome outcome = Run(Request("{G4}", TCreationType::Empleado), rows);
  EXPECT_EQ(outcome.Result, kRunSucceeded);
  EXPECT_EQ(outcome.Counts.Created, 2);
  EXPECT_EQ(outcome.Counts.AlreadyPresent, 1);
  EXPECT_EQ(FTarget->FStore.EmployeeCount(), 2);
}

TEST_P(IntegrationRunTest, ACancelStopsAfterTheCurrentRecord) {
  FTarget->BeforeCreate = [&](int pInCreates) {
    // The flag goes up before the third create reaches the store. That create is still carried
    // out, and the run stops before the fourth, which gives 3 of 10.
    if (pInCreates == 3) FCancel = true;
  };
  const TRunOutcome outcome = Run(Request("{G5}"), PartnerRows(10));
  EXPECT_EQ(outcome.Result, kRunCancelled);
  EXPECT_EQ(outcome.Message, "Integración cancelada: 3 de 10 registros procesados.");
  EXPECT_EQ(outcome.Counts.Created, 3);
  EXPECT_EQ(FTarget->FStore.PartnerCount(), 3);
  EXPECT_EQ(TRunRegistry(Db()).Find("{G5}")->Status, TRunStatus::Cancelled);
}

TEST_P(IntegrationRunTest, ABusinessSystemThatStopsAnsweringEndsTheRun) {
  FTarget->BeforeCreate = [](int pInCreates) {
    // Attempts 1 to 4 succeed and later ones fail. Rows 5, 6 and 7 are counted as failed and the
    // run then gives up, rather than trying all 46 remaining rows.
    if (pInCreates > 4) throw EBusinessSystemError("sin respuesta", true);
  };
  const TRunOutcome outcome = Run(Request("{G6}"), PartnerRows(50));
  EXPECT_EQ(outcome.Result, kRunAborted);
  // With position 0, rfind can match only at the start of the text, so this tests a prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(outcome.Message.rfind("Error en la integración: El sistema de negocio no responde", 0),
            0u)
      << outcome.Message;
  EXPECT_EQ(outcome.Counts.Created, 4);
  EXPECT_EQ(outcome.Counts.Failed, 3);
  EXPECT_EQ(FTarget->FStore.PartnerCount(), 4) << "what was created before is kept";
  EXPECT_EQ(TRunRegistry(Db()).Find("{G6}")->Status, TRunStatus::Failed);
}

// A business system silent past its deadline ends the run at that row, not after more rows of
// waiting; the progress row still shows what was done.
TEST_P(IntegrationRunTest, ASilentBusinessSystemEndsTheRunAtOnceAndTheProgressRowIsTrue) {
  FTarget->BeforeCreate = [](int pInCreates) {
    // This exception type ends the run at its first occurrence, whereas the error in the test
    // above was tolerated until the third failed row.
    if (pInCreates == 3) throw EBusinessSystemSilent("no responde desde hace 60 s");
  };
  // With an hour between checkpoints no timed one falls inside the run, so the progress figures
  // checked below have to be written as the run ends.
  const TRunOutcome outcome = Run(Request("{G13}"), PartnerRows(2000), std::chrono::hours(1));
  EXPECT_EQ(outcome.Result, kRunAborted);
  EXPECT_EQ(outcome.Counts.Created, 2);
  EXPECT_EQ(outcome.Counts.Failed, 1);
  // Two created and one failed make 3 processed: a failed row counts as processed too.
  EXPECT_EQ(Scalar("SELECT NRO_REGI FROM GN_RGPRO WHERE RMT_IPRO = 4711"), "3");
  EXPECT_EQ(Scalar("SELECT NUM_RGPR FROM GN_RGPRO WHERE RMT_IPRO = 4711"), "2000");
  EXPECT_EQ(Scalar("SELECT DES_RGPR FROM GN_RGPRO WHERE RMT_IPRO = 4711"), "Interrumpido");
  const auto row = TRunRegistry(Db()).Find("{G13}");
  EXPECT_EQ(row->Status, TRunStatus::Failed);
  EXPECT_EQ(row->Counts.Created, 2);
  EXPECT_EQ(row->Counts.Failed, 1);
}

// The run row's end cannot be written (the database refuses it): the end is tried again, then
// kept, and written with its true state and counts once the database takes it.
TEST_P(IntegrationRunTest, AnEndThatCannotBeWrittenIsKeptAndWrittenOnceTheDatabaseAnswers) {
  if (IsPg()) GTEST_SKIP() << "the refusing trigger is written for SQLite";
  TRunRegistry registry(Db());
  // The trigger refuses only updates that leave the running state. Checkpoints keep the row at
  // running and pass, so the run works normally until its end has to be written.
  Exec(
      "CREATE TRIGGER SV_CORRI_LLENO BEFORE UPDATE ON SV_CORRI"
      " WHEN NEW.EST_CORR <> 'running' BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
  TPendingRunEnds pending;
  TDtmGnLibre library;
  TIntegrationRun::TSettings settings;
  int pauses = 0;
  // Replaces the real wait between tries, which keeps the test quick and lets it count the tries.
  settings.Pause = [&](std::chrono::milliseconds) { ++pauses; };
  // Takes over the end that could not be written. The queue is captured by reference and is
  // declared before the run, so it outlives it.
  settings.KeepEnd = [&](TRunEnd pEnd) { pending.Keep(std::move(pEnd)); };
  TIntegrationRun run(
      Db(), *FTarget, library, [] { return TDateTime(46000.5); }, settings);
  const TRunOutcome outcome = run.Execute(Request("{G14}"), PartnerRows(6), FCancel);
  // A pause falls between two tries and none follows the last, hence one fewer than the number of
  // tries.
  EXPECT_EQ(pauses, settings.EndWriteTries - 1);
  EXPECT_NE(outcome.Message.find("No se pudo registrar el fin de la ejecución: "),
            std::string::npos)
      << outcome.Message;
  EXPECT_EQ(outcome.Counts.Created, 6);
  EXPECT_EQ(registry.Find("{G14}")->Status, TRunStatus::Running);
  EXPECT_EQ(registry.Find("{G14}")->Counts.Created, 6) << "the last checkpoint's counts";
  // WriteAll returns how many ends it wrote. One that is refused stays in the queue, as the count
  // of 1 shows, so calling it again later is enough.
  EXPECT_EQ(pending.WriteAll(registry), 0) << "the database still refuses";
  EXPECT_EQ(pending.Count(), 1u);
  Exec("DROP TRIGGER SV_CORRI_LLENO");
  EXPECT_EQ(pending.WriteAll(registry), 1);
  EXPECT_EQ(pending.Count(), 0u);
  const auto row = registry.Find("{G14}");
  EXPECT_EQ(row->Status, TRunStatus::Succeeded);
  EXPECT_EQ(row->Counts.Created, 6);
  EXPECT_TRUE(row->End);
}

// A failure that is no business-system error (the JSON encoder refuses a name that is not
// UTF-8, memory runs out) still ends the run as failed, with what was made kept and counted.
// Rows numbered from 1, read one after another until the row that cannot be read.
class TFailingSelection final : public ISelectionSource {
 public:
  // Total reports all pInRows even though reading breaks off earlier, so the run starts out
  // expecting the full number.
  TFailingSelection(int pInRows, int pInFailingRow) : FRows(pInRows), FFailingRow(pInFailingRow) {}
  int64_t Total() const override { return FRows; }
  // The returned pointer leads to a member that the next call rebuilds, so a caller must take what
  // it needs from a row before asking for another. The end of the rows is a null pointer.
  const TRowView* Next() override {
    if (FNext == FRows) return nullptr;
    // FNext moves on before the throw. A caller that kept reading after the failure would get the
    // following row, which is how the test below can tell whether the run really stopped.
    if (++FNext == FFailingRow) throw EDatabaseError("la conexión se perdió al leer");
    FRow = PartnerRow(FNext);
    FView.emplace(FRow);
    return &*FView;
  }

 private:
  int FRows;
  int FFailingRow;
  int FNext = 0;
  TSelectionRow FRow;
  std::optional<TMapRowView> FView;
};

// The rows are read ahead of their creates: a read that fails mid-way (beyond the first
// batches read ahead) still integrates every row before it, and then ends the run as failed.
TEST_P(IntegrationRunTest, ARowThatCannotBeReadEndsTheRunAfterTheRowsBeforeIt) {
  // Row 1500 of 2000 cannot be read, so codes 1 to 1499 must be stored.
  TFailingSelection selection(2000, 1500);
  const TRunOutcome outcome = Run(Request("{G13}"), selection, Settings(std::chrono::hours(1)));
  EXPECT_EQ(outcome.Result, kRunAborted);
  EXPECT_NE(outcome.Message.find("la conexión se perdió al leer"), std::string::npos)
      << outcome.Message;
  EXPECT_EQ(outcome.Counts.Created, 1499);
  EXPECT_EQ(FTarget->FStore.PartnerCount(), 1499);
  EXPECT_TRUE(FTarget->FStore.FindPartner("1499"));
  // Code 1501 is what the source would hand out if it were read again after the failure; its
  // absence shows that the run did not carry on.
  EXPECT_FALSE(FTarget->FStore.FindPartner("1501"));
  const auto row = TRunRegistry(Db()).Find("{G13}");
  EXPECT_EQ(row->Status, TRunStatus::Failed);
  EXPECT_EQ(row->Counts.Created, 1499);
  // The row that could not be read is not counted as processed.
  EXPECT_EQ(Scalar("SELECT NRO_REGI FROM GN_RGPRO WHERE RMT_IPRO = 4711"), "1499");
}

// Between checkpoints a run commits its group once it holds MaxGroupRows rows, so that it holds
// no more than that whatever the speed of its target.
TEST_P(IntegrationRunTest, AGroupIsCommittedOnceItHoldsItsMostRows) {
  // An hour between checkpoints leaves the row limit as the one thing that can bring on a commit
  // before the end. With 95 rows that means a commit after 10, 20 and so on up to 90, then one for
  // the last 5.
  TIntegrationRun::TSettings settings = Settings(std::chrono::hours(1));
  settings.MaxGroupRows = 10;
  const std::vector<TSelectionRow> rows = PartnerRows(95);
  TRowsSelection source(rows);
  const TRunOutcome outcome = Run(Request("{G14}"), source, settings);
  EXPECT_EQ(outcome.Result, kRunSucceeded);
  EXPECT_EQ(outcome.Counts.Created, 95);
  EXPECT_EQ(FTarget->Commits, 10) << "nine groups of ten and the last one";
  EXPECT_EQ(FTarget->FStore.PartnerCount(), 95);
}

TEST_P(IntegrationRunTest, AnUnexpectedFailureEndsTheRunAsFailed) {
  FTarget->BeforeCreate = [](int pInCreates) {
    if (pInCreates > 4) throw std::runtime_error("invalid UTF-8 byte");
  };
  // Declared outside the macro because ASSERT_NO_THROW runs its statement in a block of its own,
  // and the outcome is needed afterwards.
  TRunOutcome outcome;
  ASSERT_NO_THROW(outcome = Run(Request("{G12}"), PartnerRows(10)));
  EXPECT_EQ(outcome.Result, kRunAborted);
  EXPECT_NE(outcome.Message.find("invalid UTF-8 byte"), std::string::npos) << outcome.Message;
  // Unlike the unresponsive system above, which is given three failed rows, an exception of an
  // unrelated type ends the run at once: four creates went through and the fifth broke it off.
  EXPECT_EQ(outcome.Counts.Created, 4);
  EXPECT_EQ(FTarget->FStore.PartnerCount(), 4);
  EXPECT_EQ(TRunRegistry(Db()).Find("{G12}")->Status, TRunStatus::Failed);
}

// A group the target cannot store is tried once more; when that fails too, every row of it is
// reported failed with its code, none counted created, and the run ends.
TEST_P(IntegrationRunTest, ACommitThatFailsCountsNothingOfItsGroupAndLogsEachRow) {
  // A disk that is full from the first write on: the creates wait in memory, their commit fails.
  testing::TFaultySqliteVfs& vfs = testing::TFaultySqliteVfs::Instance();
  vfs.Target(FFolder.Path() / "negocio.db");
  vfs.FailWrite(1, SQLITE_FULL, true);
  // The long interval keeps timed commits away, so the five rows stay together in one group and
  // share the fate of its commit.
  const TRunOutcome outcome = Run(Request("{G7}"), PartnerRows(5), std::chrono::hours(1));
  // The file layer is one shared instance, so the fault is lifted before the checks: a failing
  // ASSERT returns early and would otherwise leave it in force for later tests.
  vfs.Reset();
  EXPECT_EQ(outcome.Result, kRunAborted);
  // The creates had succeeded in memory. They must be moved from created to failed when the commit
  // fails, or the run would report records that were never stored.
  EXPECT_EQ(outcome.Counts.Created + outcome.Counts.AlreadyPresent, 0);
  EXPECT_EQ(outcome.Counts.Failed, 5);
  EXPECT_NE(outcome.Message.find("database or disk is full"), std::string::npos) << outcome.Message;
  EXPECT_NE(outcome.LogText.find("(interrumpida)"), std::string::npos) << outcome.LogText;
  std::string log;
  SQuery entries(&Db());
  entries.SQL().Add("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 4711");
  for (entries.Open(); !entries.Eof(); entries.Next()) log += entries.Fields()[0].AsString();
  for (int code = 1; code <= 5; ++code) {
    EXPECT_NE(log.find("<b>" + std::to_string(code) + ":</b>  No se guardó"), std::string::npos)
        << log;
  }
  const auto row = TRunRegistry(Db()).Find("{G7}");
  EXPECT_EQ(row->Counts.Failed, 5);
  EXPECT_EQ(row->Counts.Created, 0);
}

TEST_P(IntegrationRunTest, AnotherConnectionSeesTheProgressWhileTheRunGoesOn) {
  // A connection of its own, so what it reads is what the run has made visible to others and not
  // the run's own uncommitted state.
  SDatabase monitor(TestDb().Settings());
  std::vector<std::string> seen;
  FTarget->BeforeCreate = [&](int pInCreates) {
    // The hook runs before the create, so at attempts 1, 6 and 11 the rows already finished are 0,
    // 5 and 10. The first value also shows that the progress row is visible before any record is
    // created.
    if (pInCreates % 5 == 1) {
      seen.push_back(ScalarOn(monitor, "SELECT NRO_REGI FROM GN_RGPRO WHERE RMT_IPRO = 4711"));
    }
  };
  // A zero interval makes a checkpoint due after each row; with a longer one the monitor could
  // read an older number.
  Run(Request("{G8}"), PartnerRows(11), std::chrono::milliseconds(0));
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "5", "10"}));
}

TEST_P(IntegrationRunTest, OneRunPerGuid) {
  Run(Request("{G9}"), PartnerRows(1));
  // A repeated GUID comes out of the run as an exception, unlike the failures while rows are
  // processed, which are turned into an outcome.
  EXPECT_THROW(Run(Request("{G9}"), PartnerRows(1)), EDatabaseError);
}

// Ownership is the lease: a run whose lease lapsed is failed by any server with the reason (the
// owner's host and process named for the operator), whatever process now has that id; a run
// whose owner renews it is left alone, and so are its counts.
TEST_P(IntegrationRunTest, RunsWhoseLeaseLapsedAreMarkedFailedAndTheirProgressEnded) {
  // TDateTime counts in days, so a second is 1/86400 of one.
  constexpr double kSecond = 1.0 / 86400.0;
  TRunRegistry registry(Db(), std::chrono::seconds(60));
  TRunRow row;
  row.SessionId = 4711;
  row.Company = 1;
  row.User = "ADMIN";
  row.Program = kProgram;
  row.Start = TDateTime(46000.0);
  // The three runs differ in GUID alone and so share one progress row, which matters for the last
  // check of this test.
  for (const char* guid : {"{RENEWED}", "{LAPSED}", "{PID1}"}) {
    row.Guid = guid;
    registry.Start(row);
  }
  Exec("UPDATE SV_CORRI SET PID_SERV = 1 WHERE GUI_CORR = '{PID1}'");  // init lives: no matter
  TProgressRegistry(Db(), {1, 4711, "ADMIN", kProgram}).Begin(10, "Creando", row.Start);
  TRunCounts counts;
  counts.Total = 10;
  counts.Created = 7;
  // A checkpoint stores the counts and also renews the lease from the time it is given: 30 s plus
  // the 60 s lease holds until 90 s.
  registry.Checkpoint("{LAPSED}", counts, TDateTime(46000.0 + 30 * kSecond));
  registry.Checkpoint("{RENEWED}", counts, TDateTime(46000.0 + 50 * kSecond));
  EXPECT_EQ(registry.FailAbandoned(TDateTime(46000.0 + 80 * kSecond)), 1)
      << "{PID1} lapsed at 60 s; {LAPSED} holds until 90 s, {RENEWED} until 110 s";
  // Renewed at 100 s, before the lease ran out at 110 s, so it now holds until 160 s. That is why
  // the calls at 150 s and 155 s leave this run alone.
  registry.Checkpoint("{RENEWED}", counts, TDateTime(46000.0 + 100 * kSecond));
  EXPECT_EQ(registry.FailAbandoned(TDateTime(46000.0 + 150 * kSecond)), 1) << "{LAPSED}";
  // A run that is already marked failed is not counted again, so repeating the call is harmless.
  EXPECT_EQ(registry.FailAbandoned(TDateTime(46000.0 + 155 * kSecond)), 0);
  EXPECT_EQ(registry.Find("{RENEWED}")->Status, TRunStatus::Running);
  for (const char* guid : {"{LAPSED}", "{PID1}"}) {
    const auto found = registry.Find(guid);
    EXPECT_EQ(found->Status, TRunStatus::Failed) << guid;
    EXPECT_TRUE(found->End);
    EXPECT_EQ(found->ExitText.rfind("El servidor se detuvo durante la ejecución: su concesión "
                                    "venció sin renovarse (servidor ",
                                    0),
              0u)
        << found->ExitText;
  }
  EXPECT_EQ(registry.Find("{LAPSED}")->Counts.Created, 7) << "what the checkpoint stored stays";
  // The progress row belongs to the key and not to one GUID, so ending it for a lapsed run would
  // show the live one as interrupted.
  EXPECT_EQ(Scalar("SELECT DES_RGPR FROM GN_RGPRO WHERE RMT_IPRO = 4711"), "Creando")
      << "{RENEWED} still runs under the same key";
}

TEST_P(IntegrationRunTest, TheProgressRowOfALapsedRunIsEnded) {
  TRunRegistry registry(Db(), std::chrono::seconds(60));
  TRunRow row;
  row.Guid = "{GONE}";
  row.SessionId = 4711;
  row.Company = 1;
  row.User = "ADMIN";
  row.Program = kProgram;
  row.Start = TDateTime(46000.0);
  registry.Start(row);
  TProgressRegistry(Db(), {1, 4711, "ADMIN", kProgram}).Begin(10, "Creando", row.Start);
  // A tenth of a day is 8640 s, far beyond the 60 s lease. No live run shares the key this time,
  // so the progress row is ended along with the run.
  EXPECT_EQ(registry.FailAbandoned(TDateTime(46000.1)), 1);
  EXPECT_EQ(Scalar("SELECT DES_RGPR FROM GN_RGPRO WHERE RMT_IPRO = 4711"), "Interrumpido");
}

// TEST_P bodies do not run until the suite is instantiated; this does it for the database
// backends.
VELORA_INSTANTIATE_BACKENDS(IntegrationRunTest);

}  // namespace
}  // namespace velora
