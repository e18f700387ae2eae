/*
 * These tests drive whole integration runs against a test database and an embedded business-system
 * store, then compare three records of each run: the outcome returned, the rows written to the
 * database and what the store holds. The fixture builds the schema and a hooked store before a
 * test, and Run starts one run over the selection it is given. The hook runs before a create, so a
 * test can cancel, throw or query at an exact record. Database, store and cancel flag last for one
 * test, so a second run in it meets what the first left behind.
 */
#include <gtest/gtest.h>
#include <velora/data/schema/suite_schema.h>
#include <velora/data/squery.h>
#include <velora/server/integration/embedded_business_system.h>
#include <velora/server/integration/integration_run.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/data/test_databases.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

constexpr const char* kProgram = "VNmPidun";

// The fields here are enough for a partner to be created. Tests that want a bad row overwrite one
// of them afterwards.
TSelectionRow PartnerRow(int pInCode, std::string pStName = "ANA") {
  return {{"COD_EMPL", Variant(static_cast<double>(pInCode))},
          {"NOM_EMPL", Variant(std::move(pStName))},
          {"APE_EMPL", Variant("PÉREZ")},
          {"BOX_MAIL", Variant("ana@ej.co")}};
}

// Codes run from 1, so the row at index 3 has code 4, and two calls with the same count give the
// same partners.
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
    // Counted before the hook runs, so the hook gets 1 for the first attempt and an attempt that
    // throws still uses up its number. The count is not reset between runs on the same target.
    ++FCreates;
    // A throw here leaves before the store is touched, so the refused record is not in it.
    if (BeforeCreate) BeforeCreate(FCreates);
    return FStore.CreatePartner(pPartner);
  }
  TCreateOutcome CreateEmployee(const TEmployeeHire& pHire) override {
    ++FCreates;
    if (BeforeCreate) BeforeCreate(FCreates);
    return FStore.CreateEmployee(pHire);
  }
  void Commit() override {
    // Thrown before the store's own Commit, so the creates already passed on stay uncommitted. The
    // flag is false here, and true in the test of a system that stops answering.
    if (FailCommit) throw EBusinessSystemError("disco lleno", false);
    FStore.Commit();
  }
  std::string Describe() const override { return FStore.Describe(); }

  // Left empty, it is skipped and the creates go straight to the store.
  std::function<void(int)> BeforeCreate;
  bool FailCommit = false;
  // Public so that tests can count what was really stored, apart from what the run reports.
  TEmbeddedBusinessSystem FStore;

 private:
  int FCreates = 0;
};

class IntegrationRunTest : public testing::TDatabaseTest {
 protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    // A skip in the base only returns from the base's SetUp. Without this check the lines below
    // would go on to use a database the test may not have.
    if (IsSkipped()) return;
    CreateSuiteSchema(Db());
    InsertProgram(Db(), kProgram, "Proceso de Integracion por Demanda Dunar");
    FTarget = std::make_unique<THookedTarget>(FFolder.Path() / "negocio.db");
  }

  // Every request carries session 4711, company 1 and the same user and program. Only the guid,
  // and where needed the type, tells two runs of a test apart.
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

  TRunOutcome Run(const TRunRequest& pRequest, const std::vector<TSelectionRow>& pRows,
                  std::chrono::milliseconds pProgressEvery = std::chrono::milliseconds(250)) {
    TDtmGnLibre library;
    TIntegrationRun::TSettings settings;
    settings.ProgressEvery = pProgressEvery;
    // The clock stands still, so start and end are equal and the elapsed time in the log text is
    // exactly zero.
    TIntegrationRun run(
        Db(), *FTarget, library, [] { return TDateTime(46000.5); }, settings);
    return run.Execute(pRequest, pRows, FCancel);
  }

  // Declared before FTarget, and so destroyed after it: the store is gone before the folder that
  // holds its file.
  testing::TTempFolder FFolder{"velora-run"};
  std::unique_ptr<THookedTarget> FTarget;
  // A hook sets it from inside the run, which gets it by way of Execute.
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
  EXPECT_EQ(Scalar("SELECT NRO_REGI FROM GN_RGPRO WHERE RMT_IPRO = 4711"), "30");
  EXPECT_EQ(Scalar("SELECT NUM_RGPR FROM GN_RGPRO WHERE RMT_IPRO = 4711"), "30");
  EXPECT_EQ(Scalar("SELECT DES_RGPR FROM GN_RGPRO WHERE RMT_IPRO = 4711"), "Terminado");

  // New guid, same rows, same store: the 30 partners of the first run are found, and none is
  // created twice.
  const TRunOutcome second = Run(Request("{G2}"), PartnerRows(30));
  EXPECT_EQ(second.Result, kRunSucceeded);
  EXPECT_EQ(second.Counts.Created, 0);
  EXPECT_EQ(second.Counts.AlreadyPresent, 30);
  EXPECT_EQ(FTarget->FStore.PartnerCount(), 30);
  // Both runs share session, company, user and program, so the second takes over the progress row.
  // The runs themselves are kept apart by guid in the registry.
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
  // Rows are numbered from 1 in the log: index 3 is reported as 4 and index 7 as 8. The other
  // eight are created, which gives 8 and 2 of 10.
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
  // The query sets no order, so the texts are joined and searched instead of being compared one by
  // one.
  for (entries.Open(); !entries.Eof(); entries.Next()) {
    log += entries.FieldByName("TXT_ERRO").AsString() + "\n";
  }
  EXPECT_NE(log.find("<b>4:</b>  NOM_EMPL es obligatorio"), std::string::npos) << log;
  EXPECT_NE(log.find("<b>8:</b>  BOX_MAIL no es un correo válido: sin-arroba"), std::string::npos)
      << log;
  EXPECT_EQ(TRunRegistry(Db()).Find("{G3}")->Status, TRunStatus::Failed);
}

TEST_P(IntegrationRunTest, EmployeesAreKeyedByCodeAndContract) {
  std::vector<TSelectionRow> rows;
  // The code is 9 in all three rows. The second differs by contract and is created; the third
  // repeats the first and counts as already present.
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
    // The flag is set while the third record is under way. That record is still created, and the
    // run stops before the fourth.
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
    // Creates 1 to 4 succeed and each later one throws. The run gives up after three counted
    // failures, so 7 of the 50 rows are accounted for and the rest are not.
    if (pInCreates > 4) throw EBusinessSystemError("sin respuesta", true);
  };
  const TRunOutcome outcome = Run(Request("{G6}"), PartnerRows(50));
  EXPECT_EQ(outcome.Result, kRunAborted);
  // A result of 0 from rfind with position 0 means the message starts with this text; what follows
  // it is left open.
  EXPECT_EQ(outcome.Message.rfind("Error en la integración: El sistema de negocio no responde", 0),
            0u)
      << outcome.Message;
  EXPECT_EQ(outcome.Counts.Created, 4);
  EXPECT_EQ(outcome.Counts.Failed, 3);
  EXPECT_EQ(FTarget->FStore.PartnerCount(), 4) << "what was created before is kept";
  EXPECT_EQ(TRunRegistry(Db()).Find("{G6}")->Status, TRunStatus::Failed);
}

// A failure that is no business-system error (the JSON encoder refuses a name that is not
// UTF-8, memory runs out) still ends the run as failed, with what was made kept and counted.
TEST_P(IntegrationRunTest, AnUnexpectedFailureEndsTheRunAsFailed) {
  FTarget->BeforeCreate = [](int pInCreates) {
    if (pInCreates > 4) throw std::runtime_error("invalid UTF-8 byte");
  };
  TRunOutcome outcome;
  // The exception must become an outcome and not leave Execute. The variable is declared outside
  // the macro so that the checks below can read it.
  ASSERT_NO_THROW(outcome = Run(Request("{G12}"), PartnerRows(10)));
  EXPECT_EQ(outcome.Result, kRunAborted);
  EXPECT_NE(outcome.Message.find("invalid UTF-8 byte"), std::string::npos) << outcome.Message;
  EXPECT_EQ(outcome.Counts.Created, 4);
  EXPECT_EQ(FTarget->FStore.PartnerCount(), 4);
  EXPECT_EQ(TRunRegistry(Db()).Find("{G12}")->Status, TRunStatus::Failed);
}

TEST_P(IntegrationRunTest, ACommitThatFailsCountsNothingOfItsGroup) {
  FTarget->FailCommit = true;
  const TRunOutcome outcome = Run(Request("{G7}"), PartnerRows(5));
  // The five creates had reached the store, but they count only once their commit succeeds, hence
  // zero done.
  EXPECT_EQ(outcome.Result, kRunAborted);
  EXPECT_EQ(outcome.Counts.Done(), 0);
  EXPECT_NE(outcome.Message.find("disco lleno"), std::string::npos);
}

TEST_P(IntegrationRunTest, AnotherConnectionSeesTheProgressWhileTheRunGoesOn) {
  // A second connection sees committed data only, so a count read here proves that the progress
  // was committed during the run.
  SDatabase monitor(TestDb().Settings());
  std::vector<std::string> seen;
  FTarget->BeforeCreate = [&](int pInCreates) {
    // True at creates 1, 6 and 11. Before those, 0, 5 and 10 records are done, which are the
    // counts expected below.
    if (pInCreates % 5 == 1) {
      seen.push_back(ScalarOn(monitor, "SELECT NRO_REGI FROM GN_RGPRO WHERE RMT_IPRO = 4711"));
    }
  };
  // With an interval of zero the progress is due at once, so the counts do not depend on how fast
  // the machine is.
  Run(Request("{G8}"), PartnerRows(11), std::chrono::milliseconds(0));
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "5", "10"}));
}

TEST_P(IntegrationRunTest, OneRunPerGuid) {
  Run(Request("{G9}"), PartnerRows(1));
  // A guid used before comes out as an exception, not as an outcome with a failed result.
  EXPECT_THROW(Run(Request("{G9}"), PartnerRows(1)), EDatabaseError);
}

TEST_P(IntegrationRunTest, RunsLeftRunningAreMarkedFailed) {
  TRunRegistry registry(Db());
  TRunRow row;
  row.Guid = "{G10}";
  row.User = "ADMIN";
  row.Program = kProgram;
  row.Start = TDateTime(46000.0);
  registry.Start(row);
  // Start stores the number of the running process, so the row is not abandoned while this test
  // lives.
  EXPECT_EQ(registry.FailAbandoned(TDateTime(46000.1)), 0) << "this process still runs it";
  // Larger than the process numbers Linux gives out, so no such process can exist.
  Exec("UPDATE SV_CORRI SET PID_SERV = 999999999 WHERE GUI_CORR = '{G10}'");
  EXPECT_EQ(registry.FailAbandoned(TDateTime(46000.1)), 1);
  const auto found = registry.Find("{G10}");
  EXPECT_EQ(found->Status, TRunStatus::Failed);
  EXPECT_EQ(found->ExitText, "El servidor se detuvo durante la ejecución");
  // The row is already marked failed, so a second pass finds nothing to change.
  EXPECT_EQ(registry.FailAbandoned(TDateTime(46000.2)), 0);
}

TEST_P(IntegrationRunTest, ARunOfAProcessThatStillLivesOrOfAnotherHostIsLeftRunning) {
  TRunRegistry registry(Db());
  TRunRow row;
  row.User = "ADMIN";
  row.Program = kProgram;
  row.Start = TDateTime(46000.0);
  // One row is reused and only its guid changes, so the three runs differ just by the updates that
  // follow.
  for (const char* guid : {"{LIVES}", "{GONE}", "{ELSEWHERE}"}) {
    row.Guid = guid;
    registry.Start(row);
  }
  Exec("UPDATE SV_CORRI SET PID_SERV = 1 WHERE GUI_CORR = '{LIVES}'");  // init lives
  Exec("UPDATE SV_CORRI SET PID_SERV = 999999999 WHERE GUI_CORR = '{GONE}'");
  Exec("UPDATE SV_CORRI SET HOS_SERV = 'otro-servidor' WHERE GUI_CORR = '{ELSEWHERE}'");
  // Of the three, only the run whose process is gone may be closed.
  EXPECT_EQ(registry.FailAbandoned(TDateTime(46000.1)), 1);
  EXPECT_EQ(registry.Find("{GONE}")->Status, TRunStatus::Failed);
  EXPECT_EQ(registry.Find("{LIVES}")->Status, TRunStatus::Running);
  EXPECT_EQ(registry.Find("{ELSEWHERE}")->Status, TRunStatus::Running);
}

VELORA_INSTANTIATE_BACKENDS(IntegrationRunTest);

}  // namespace
}  // namespace velora
