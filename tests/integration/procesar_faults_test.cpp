// procesar into the HTTP business service when things go wrong: the service failing at each of
// the first creations in turn or now and then, and the server process killed in the middle of a
// run and started again. Every person ends created exactly once or reported failed; a re-run
// creates only what is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/framework/rpc/remote_app_server.h>
#include <velora/platform/guid.h>
#include <velora/integration/person_records.h>
#include <velora/integration/run_registry.h>

#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "tests/integration/fake_business_service.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/suite_server.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using testing::TBackend;
using testing::TFakeBusinessService;
using testing::TSuiteServer;
using TFailure = TFakeBusinessService::TFailure;

constexpr int kEmployees = 55;
constexpr const char* kSelection =
    "SELECT COD_EMPL,NOM_EMPL,APE_EMPL,\r\nTEL_MOVI,BOX_MAIL,TIP_DOCU,\r\nPAI_RESI,DTO_RESI,"
    "MPI_RESI,\r\nNAC_IONA,DIR_RESI\r\nFROM BI_EMPLE\r\nWHERE COD_EMPR = 1";

struct TProcesar {
  int32_t Result = -1;
  Variant Answer;
  std::string Message;
  int32_t Created() const { return Answer[2].AsInteger(); }
  int32_t Present() const { return Answer[3].AsInteger(); }
  int32_t Failed() const { return Answer[4].AsInteger(); }
};

void ProgramLogin(IAppServer& pServer) {
  std::vector<Variant> login = {
      Variant::ArrayOf({Variant("VELORA"), Variant("ADMIN"), Variant(testing::kSuitePassword),
                        Variant("A"), Variant(int32_t{1}), Variant("VNmPidun"),
                        Variant("127.0.0.1"), Variant("DCOM"), Variant("N")}),
      Variant::ArrayOf({}), Variant(std::string())};
  ASSERT_EQ(pServer.Invoke("ProgramLogin", login).AsInteger(), 0) << login[2].AsString();
}

TProcesar Procesar(IAppServer& pServer, int32_t pInSession, const std::string& pStGuid) {
  std::vector<Variant> args = {Variant::ArrayOf({Variant(int32_t{0}), Variant(pInSession),
                                                 Variant(pStGuid), Variant(kSelection)}),
                               Variant::ArrayOf({}), Variant(std::string())};
  TProcesar out;
  out.Result = pServer.Invoke("procesar", args).AsInteger();
  out.Answer = args[1];
  out.Message = args[2].AsString();
  return out;
}

// The service's key of each employee of the selection.
std::vector<std::string> EmployeeKeys(SDatabase& pDb) {
  SQuery query(&pDb);
  query.SQL().SetText("SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 ORDER BY COD_EMPL");
  query.Open();
  std::vector<std::string> keys;
  for (; !query.Eof(); query.Next())
    keys.push_back("/api/partners/" + EmployeeCodeText(query.Fields()[0].Value()));
  return keys;
}

class ProcesarFaults : public ::testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    FServer = std::make_unique<TSuiteServer>(GetParam(), "faults",
                                             testing::SmallDemo(kEmployees));
    if (!FServer->Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
    FKeys = EmployeeKeys(FServer->Db());
    ASSERT_EQ(FKeys.size(), static_cast<std::size_t>(kEmployees));
  }

  // The environment that sends procesar to the service.
  std::vector<std::unique_ptr<testing::TScopedEnv>> TargetService(
      const TFakeBusinessService& pService) {
    std::vector<std::unique_ptr<testing::TScopedEnv>> env;
    env.push_back(std::make_unique<testing::TScopedEnv>("VELORA_BS_TARGET", "http"));
    env.push_back(std::make_unique<testing::TScopedEnv>("VELORA_BS_URL", pService.Url().c_str()));
    env.push_back(std::make_unique<testing::TScopedEnv>("VELORA_BS_USER", "integrador"));
    env.push_back(std::make_unique<testing::TScopedEnv>("VELORA_BS_PASSWORD", "clave-de-prueba"));
    return env;
  }

  // The real server process, killed while it integrates into a slow service, then started
  // again; each run under pPrefix (a command that starts the server, or nothing).
  void KillMidRunAndRunAgain(const std::vector<std::string>& pPrefix) {
    TFakeBusinessService service;
    service.SetCreateDelay(60ms);
    std::vector<std::string> args = pPrefix;
    for (std::string& arg : testing::ServerCommand(VNMPIDUN_SERVER_BINARY, FServer->TestDb().Settings(),
                                                   GetParam() == TBackend::Pg)) {
      args.push_back(std::move(arg));
    }
    const std::vector<std::string> env = {"VELORA_BS_TARGET=http", "VELORA_BS_URL=" + service.Url(),
                                          "VELORA_BS_USER=integrador",
                                          "VELORA_BS_PASSWORD=clave-de-prueba",
                                          "VELORA_SERVER_RUN_LEASE=4", "VELORA_SERVER_RUN_SWEEP=1"};
    TRpcClientSettings client;
    client.CallTimeout = 20s;
    client.LongCallTimeout = 60s;
    const std::string guid = CreateGuidText();
    std::size_t storedBefore = 0;
    int64_t killedProcess = 0;
    {
      testing::TChild first(args, env);
      const std::string address = testing::ListenAddress(first);
      auto server = MakeRemoteAppServer(address, client);
      server->SignIn("ADMIN", testing::kSuitePassword);
      ProgramLogin(*server);
      auto running = std::async(std::launch::async, [&] {
        try {
          Procesar(*server, 3001, guid);
          return std::string("respondió");
        } catch (const std::exception& e) {
          return std::string(e.what());
        }
      });
      ASSERT_TRUE(service.WaitStored(10, 20s)) << "the run did not get going";
      ASSERT_LT(service.Stored().size(), static_cast<std::size_t>(kEmployees));
      first.Signal(SIGKILL);
      EXPECT_EQ(first.Wait(10s), 128 + SIGKILL);
      EXPECT_NE(running.get(), "respondió");
      const auto row = TRunRegistry(FServer->Db()).Find(guid);
      ASSERT_TRUE(row);
      EXPECT_EQ(row->Status, TRunStatus::Running) << "nobody could finish it";
      EXPECT_GE(row->Counts.Created, 1) << "the checkpoints wrote what was stored";
      killedProcess = row->ServerProcess;
    }
    {
      service.SetCreateDelay(0ms);
      testing::TChild second(args, env);
      const std::string address = testing::ListenAddress(second);
      // A create the killed server had sent may still be landing; let it.
      ASSERT_TRUE(service.WaitIdle(20s));
      storedBefore = service.Stored().size();
      // The lease lapses 4 s after the last checkpoint; the next check of the new server ends it
      // and says so.
      const std::string said = second.ErrorsUntil("marcadas como fallidas", 30s);
      const std::optional<TRunRow> row = TRunRegistry(FServer->Db()).Find(guid);
      ASSERT_TRUE(row) << said;
      EXPECT_EQ(row->Status, TRunStatus::Failed);
      EXPECT_EQ(row->ExitText.rfind("El servidor se detuvo durante la ejecución: su concesión", 0),
                0u)
          << row->ExitText;
      EXPECT_TRUE(row->End);

      auto server = MakeRemoteAppServer(address, client);
      server->SignIn("ADMIN", testing::kSuitePassword);
      ProgramLogin(*server);
      const TProcesar rerun = Procesar(*server, 3002, CreateGuidText());
      EXPECT_EQ(rerun.Result, 0) << rerun.Message;
      EXPECT_EQ(rerun.Created(), kEmployees - static_cast<int32_t>(storedBefore));
      EXPECT_EQ(rerun.Present(), static_cast<int32_t>(storedBefore));
      EXPECT_EQ(rerun.Failed(), 0);
    }
    EXPECT_EQ(service.Stored().size(), static_cast<std::size_t>(kEmployees));
    for (const std::string& key : FKeys) EXPECT_EQ(service.StoreCount(key), 1) << key;
    if (!pPrefix.empty()) {
      EXPECT_EQ(killedProcess, 1) << "the server was PID 1";
    }
    }

  // Each person is stored at most once, and exactly the ones not stored are reported failed,
  // each with a log entry that names its code.
  void ExpectNothingLostOrDoubled(const TFakeBusinessService& pService, const TProcesar& pRun,
                                  int32_t pInSession) {
    const auto stored = pService.Stored();
    std::vector<std::string> missing;
    for (const std::string& key : FKeys) {
      EXPECT_LE(pService.StoreCount(key), 1) << key;
      if (!stored.count(key)) missing.push_back(key);
    }
    ASSERT_TRUE(pRun.Answer.IsArray()) << pRun.Message;
    EXPECT_EQ(pRun.Answer[1].AsInteger(), kEmployees);
    EXPECT_EQ(pRun.Created() + pRun.Present() + pRun.Failed(), kEmployees) << pRun.Message;
    EXPECT_EQ(pRun.Created(), static_cast<int32_t>(stored.size()))
        << "a person this run stored counts as created";
    EXPECT_EQ(pRun.Failed(), static_cast<int32_t>(missing.size()));
    const std::vector<std::string> logged = testing::LoggedErrors(FServer->Db(), pInSession);
    EXPECT_EQ(logged.size(), missing.size());
    for (const std::string& key : missing) {
      const std::string code = key.substr(key.rfind('/') + 1);
      EXPECT_THAT(logged, ::testing::Contains(::testing::StartsWith("<b>" + code + ":</b>")));
    }
  }

  std::unique_ptr<TSuiteServer> FServer;
  std::vector<std::string> FKeys;
};

TEST_P(ProcesarFaults, TheServiceFailingAtEachOfTheFirst50CreatesLosesAndDoublesNothing) {
  SDCOMConnection cnx;
  FServer->Configure(cnx, TSuiteServer::TAccess::InProcess);
  ProgramLogin(cnx.Server());
  int32_t session = 1000;
  for (TFailure failure :
       {TFailure::Unavailable, TFailure::LostAnswer, TFailure::RefusedPermanently}) {
    for (int nth = 1; nth <= 50; ++nth) {
      SCOPED_TRACE("failure " + std::to_string(static_cast<int>(failure)) + " at create " +
                   std::to_string(nth));
      TFakeBusinessService service;
      ASSERT_TRUE(service.Running());
      service.FailCreate(nth, failure);
      const auto env = TargetService(service);
      // The server takes its business system from its settings at start: a new one for this
      // service.
      cnx.Close();
      ProgramLogin(cnx.Server());
      ++session;
      const TProcesar run = Procesar(cnx.Server(), session, CreateGuidText());
      ExpectNothingLostOrDoubled(service, run, session);
      if (failure == TFailure::RefusedPermanently) {
        EXPECT_EQ(run.Result, 1);
        EXPECT_EQ(run.Message, "1 de 55 registros no se pudieron integrar; vea el log de errores.");
        EXPECT_EQ(run.Answer[5].AsString(), "failed");
      } else {
        EXPECT_EQ(run.Result, 0) << run.Message;
        EXPECT_EQ(run.Created(), kEmployees);
        EXPECT_EQ(run.Message, "");
      }
    }
  }
}

// One create in five stored and then answered by a dropped connection, by a service with and
// without a unique key: nobody stored twice, everybody counted created once, the run row too.
TEST_P(ProcesarFaults, AServiceDroppingTheConnectionAfterStoringGetsEveryoneOnceCountedCreated) {
  SDCOMConnection cnx;
  FServer->Configure(cnx, TSuiteServer::TAccess::InProcess);
  ProgramLogin(cnx.Server());
  int32_t session = 4000;
  for (bool uniqueKey : {true, false}) {
    SCOPED_TRACE(uniqueKey ? "with a unique key" : "without a unique key");
    TFakeBusinessService service;
    service.SetUniqueKey(uniqueKey);
    for (int nth = 1; nth <= kEmployees; nth += 5) {
      service.FailCreate(nth, TFailure::DroppedAfterStoring);
    }
    const auto env = TargetService(service);
    // The server takes its business system from its settings at start: a new one for this
    // service.
    cnx.Close();
    ProgramLogin(cnx.Server());
    ++session;
    const std::string guid = CreateGuidText();
    const TProcesar run = Procesar(cnx.Server(), session, guid);
    ExpectNothingLostOrDoubled(service, run, session);
    EXPECT_EQ(run.Result, 0) << run.Message;
    EXPECT_EQ(run.Created(), kEmployees);
    EXPECT_EQ(run.Present(), 0);
    for (const std::string& key : FKeys) EXPECT_EQ(service.StoreCount(key), 1) << key;
    EXPECT_EQ(service.IdempotencyKeys().size(), static_cast<std::size_t>(kEmployees))
        << "each create sent once";
    const auto row = TRunRegistry(FServer->Db()).Find(guid);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Counts.Created, kEmployees);
  }
}

TEST_P(ProcesarFaults, AServiceThatFailsNowAndThenGetsEveryoneOnceOrReportsThem) {
  SDCOMConnection cnx;
  FServer->Configure(cnx, TSuiteServer::TAccess::InProcess);
  ProgramLogin(cnx.Server());
  int32_t session = 2000;
  for (int every : {2, 3, 4, 7}) {
    SCOPED_TRACE("every " + std::to_string(every) + "th request fails");
    TFakeBusinessService service;
    service.FailEveryNthRequest(every);
    const auto env = TargetService(service);
    // The server takes its business system from its settings at start: a new one for this
    // service.
    cnx.Close();
    ProgramLogin(cnx.Server());
    ++session;
    const TProcesar run = Procesar(cnx.Server(), session, CreateGuidText());
    if (run.Result == 3) {
      // A service that never lets a create through ends the run; what it did take counts.
      ASSERT_TRUE(run.Answer.IsArray()) << run.Message;
      EXPECT_EQ(run.Created(), static_cast<int32_t>(service.Stored().size()));
      for (const std::string& key : FKeys) EXPECT_LE(service.StoreCount(key), 1) << key;
      continue;
    }
    ExpectNothingLostOrDoubled(service, run, session);
    if (every >= 3) {
      EXPECT_EQ(run.Result, 0) << run.Message;
      EXPECT_EQ(run.Created(), kEmployees);
    }
  }
}

// The real server process, killed while it integrates into a slow service, then started again.
TEST_P(ProcesarFaults, AServerKilledMidRunLeavesTheRunFailedAndARerunCreatesOnlyWhatIsMissing) {
  KillMidRunAndRunAgain({});
}

// The same for a server that is PID 1 of its PID namespace, as in a container: the one that
// starts after it is PID 1 too, so no process id can tell that the run's owner is gone; its
// lease does.
TEST_P(ProcesarFaults, AServerThatIsPid1KilledMidRunIsEndedByItsLease) {
  if (std::system("/usr/bin/unshare --pid --fork true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no PID namespaces here (unshare --pid needs the rights)";
  }
  KillMidRunAndRunAgain({"/usr/bin/unshare", "--pid", "--fork", "--kill-child=SIGKILL"});
}

INSTANTIATE_TEST_SUITE_P(Backends, ProcesarFaults,
                         ::testing::Values(TBackend::Sqlite, TBackend::Pg),
                         [](const auto& pInfo) { return testing::BackendName(pInfo.param); });

}  // namespace
}  // namespace velora
