// The run launch from Accept to cleanup, through a view of the test's own, against the reference
// server over JSON-RPC on loopback: in this process behind a host that can change one answer,
// or as the vnmpidun-server program that is frozen or killed in the middle of the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/framework/application.h>
#include <velora/framework/message_box.h>
#include <velora/framework/session.h>
#include <velora/platform/text.h>
#include <velora/run/run_launch.h>
#include <velora/run/tdtm_nmpidun.h>
#include <velora/integration/run_registry.h>
#include <velora/server/server_settings.h>
#include <velora/server/server_users.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/integration/fake_business_service.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/suite_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_snapshot.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::TBackend;
using testing::TSuiteServer;

constexpr int32_t kSession = 4711;
constexpr int kEmployees = 12;
constexpr const char* kTitle = "Proceso de Integracion por Demanda Dunar";
constexpr char kCR = '\r';

// The real server, with one answer a test may replace; it records the methods called.
class TScriptedHost final : public IAppServerHost {
 public:
  using TOverride = std::function<std::optional<Variant>(std::vector<Variant>& pArgs)>;
  explicit TScriptedHost(IAppServerHost& pReal) : FReal(pReal) {}

  void Override(std::string pStMethod, TOverride pAnswer) {
    std::lock_guard lock(FLock);
    FOverrides.emplace_back(std::move(pStMethod), std::move(pAnswer));
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(FLock);
    return FCalls;
  }

  std::string SignIn(const std::string& pStUser, const std::string& pStPassword,
                     const std::string& pStAddress) override {
    return FReal.SignIn(pStUser, pStPassword, pStAddress);
  }
  Variant Invoke(const std::string& pStToken, std::string_view pStMethod,
                 std::vector<Variant>& pArgs) override {
    TOverride answer;
    {
      std::lock_guard lock(FLock);
      FCalls.emplace_back(pStMethod);
      for (const auto& [method, override] : FOverrides)
        if (SameText(method, pStMethod)) answer = override;
    }
    if (answer) {
      if (std::optional<Variant> result = answer(pArgs)) return *result;
    }
    return FReal.Invoke(pStToken, pStMethod, pArgs);
  }
  std::string GetPacket(const std::string& pStToken, std::string_view pStProvider,
                        std::string_view pStCommandText,
                        const std::vector<TProviderParam>& pParams,
                        const TPacketRequest& pRequest = {}) override {
    return FReal.GetPacket(pStToken, pStProvider, pStCommandText, pParams, pRequest);
  }
  void SignOut(const std::string& pStToken) noexcept override { FReal.SignOut(pStToken); }

 private:
  IAppServerHost& FReal;
  std::mutex FLock;
  std::vector<std::pair<std::string, TOverride>> FOverrides;
  std::vector<std::string> FCalls;
};

// The form as the run sees it; the wait blocks on the thread's completion signal.
class TTestView final : public IRunView {
 public:
  std::string FormTitle() const override { return kTitle; }
  void SetStatisticsTabVisible(bool pBoVisible) override {
    Events.push_back(pBoVisible ? "tab shown" : "tab hidden");
  }
  void ActivateStatisticsPage() override { Events.push_back("page"); }
  void SetStartControlEnabled(bool pBoEnabled) override {
    StartEnabled = pBoEnabled;
    Events.push_back(pBoEnabled ? "start on" : "start off");
  }
  void EnableErrorsButton() override { ErrorsEnabled = true; }
  void AppendLogLine(const std::string& pStLine) override { LogLines.push_back(pStLine); }
  void WaitFor(TThLiquidador& pThread) override {
    Events.push_back("wait");
    if (WhileRunning) WhileRunning();
    while (!pThread.WaitFor(100ms)) Application().ProcessMessages();
    Resultado = pThread.Resultado();
    Error = pThread.Error();
  }
  IGauge* GgePorProc() override { return &Gauge; }
  ILabel* LblNomEmpl() override { return &Name; }
  ILabel* LblEllapsed() override { return &Elapsed; }
  ILabel* LblItemActual() override { return &Item; }

  std::function<void()> WhileRunning;
  std::vector<std::string> Events;
  std::vector<std::string> LogLines;
  bool StartEnabled = true;
  bool ErrorsEnabled = false;
  std::optional<int32_t> Resultado;
  std::string Error;
  TPlainGauge Gauge;
  TPlainLabel Name, Elapsed, Item;
};

class RunLaunchTest : public ::testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    FServer = std::make_unique<TSuiteServer>(GetParam(), "launch",
                                             testing::SmallDemo(kEmployees));
    if (!FServer->Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
    MessageBoxes().ClearRecorded();
    FSavedCompany = Application().Tag();
    Application().SetTag(1);
  }
  void TearDown() override {
    FLaunch.reset();
    FDtm.reset();
    FForm.reset();
    FEndpoint.reset();
    FHost.reset();
    FReal.reset();
    Application().SetTag(FSavedCompany);
  }

  // The server of this process, behind the scripted host, on a loopback port.
  std::string ServeInProcess() {
    TServerSettings settings;
    settings.Database = FServer->TestDb().Settings();
    settings.BusinessSystem = testing::EnvironmentBusinessSystem();
    FReal = std::make_unique<TServerHost>(settings, [](const std::string&) {});
    FHost = std::make_unique<TScriptedHost>(*FReal);
    TRpcEndpointSettings endpoint;
    endpoint.Http.Host = "127.0.0.1";
    endpoint.Http.Port = 0;
    FEndpoint = std::make_unique<TRpcEndpoint>(*FHost, endpoint);
    return "127.0.0.1:" + std::to_string(FEndpoint->Port());
  }

  // The session and the form's connection for the server at pStAddress (DCOM identity), the
  // employee list opened on it, and the launch.
  void Prepare(const std::string& pStAddress) {
    TSession& session = Session();
    session.gStProtocolo = "DCOM";
    session.gStParSrv = pStAddress;
    session.gStServerGUID = "{6D2B9E14-3A7C-4F80-9B15-C4E2A7D0F361}";
    session.gStServerName = "VNmPidun.VNmPidunDmr";
    session.gStAliasCnx = "VELORA";
    session.gStTipoUsuario = "A";
    session.gStCodiEmpr = "1";
    session.gStNombProg = "VNmPidun";
    session.gStDirIP = "127.0.0.1";
    session.gInSessionID = kSession;
    FForm = std::make_unique<SDCOMConnection>();
    FForm->SetComputerName(pStAddress);
    FForm->WriteServerGUID(session.gStServerGUID);
    FForm->WriteServerName(session.gStServerName);
    FDtm = std::make_unique<TDtmNmPidun>();
    FDtm->SetRemoteServer(FForm.get());
    FDtm->CdsNmPidun().Open();
    FDtm->CdsContr().Open();
    FLaunch = std::make_unique<TRunLaunch>(*FForm, FLibrary, FDtm->CdsNmPidun(), FDtm->CdsNmPidun(),
                                           FDtm->CdsContr(), FView);
  }

  int64_t RegistryRows() {
    SQuery query(&FServer->Db());
    query.SQL().SetText("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = :PIN_RMT_IPRO");
    query.ParamByName("PIN_RMT_IPRO").SetAsInteger(kSession);
    query.Open();
    return query.Fields()[0].AsInteger();
  }

  // Step 21 done: start control back, both lists closed, the run's registry rows gone.
  void ExpectCleanedUp(bool pBoRowsChecked = true) {
    EXPECT_TRUE(FView.StartEnabled);
    EXPECT_THAT(FView.Events, ::testing::Contains("start off"));
    EXPECT_EQ(FView.Events.back(), "start on");
    EXPECT_FALSE(FDtm->CdsNmPidun().Active());
    EXPECT_FALSE(FDtm->CdsContr().Active());
    if (pBoRowsChecked) {
      EXPECT_EQ(RegistryRows(), 0);
    }
  }

  // The summary box (the second one, after the information box of the start).
  TMessageBoxCall Summary() {
    const std::vector<TMessageBoxCall> boxes = MessageBoxes().Recorded();
    EXPECT_EQ(boxes.size(), 2u);
    if (boxes.size() < 2) return {};
    EXPECT_EQ(boxes[0].Text, std::string("Podrá consultar el estado del proceso en la pestaña "
                                         "\"Estadísticas del Proceso\".") +
                                 kCR +
                                 "Una vez terminado el proceso se indicará la finalización del "
                                 "mismo.");
    EXPECT_EQ(boxes[0].Icon, kMbIconInformation);
    EXPECT_EQ(boxes[1].Caption, kTitle);
    return boxes[1];
  }

  std::unique_ptr<TSuiteServer> FServer;
  testing::TTempFolder FFolder{"velora-launch"};
  testing::TScopedEnv FStore{"VELORA_BS_DATABASE", (FFolder.Path() / "negocio.db").c_str()};
  testing::TScopedEnv FTarget{"VELORA_BS_TARGET", "embedded"};
  std::unique_ptr<TServerHost> FReal;
  std::unique_ptr<TScriptedHost> FHost;
  std::unique_ptr<TRpcEndpoint> FEndpoint;
  std::unique_ptr<SDCOMConnection> FForm;
  std::unique_ptr<TDtmNmPidun> FDtm;
  TDtmGnLibre FLibrary;
  TTestView FView;
  std::unique_ptr<TRunLaunch> FLaunch;
  int32_t FSavedCompany = 0;
};

TEST_P(RunLaunchTest, ASuccessfulRunShowsTheSuccessSummaryWritesTheLogLineAndCleansUp) {
  Prepare(ServeInProcess());
  const testing::TThreadSnapshot threads;
  FLaunch->BitBtnAceptaClick(0);
  EXPECT_EQ(FView.Resultado, 0);
  EXPECT_EQ(FView.Error, "");
  const TMessageBoxCall summary = Summary();
  EXPECT_THAT(summary.Text, StartsWith("Tiempo Total: 0D:0H:"));
  EXPECT_THAT(summary.Text, EndsWith(std::string(1, kCR) + "Registros procesados: 12 de 12" + kCR +
                                     "Proceso Terminado Exitosamente."));
  EXPECT_EQ(summary.Icon, kMbIconInformation);
  EXPECT_FALSE(FView.ErrorsEnabled);
  ASSERT_EQ(FView.LogLines.size(), 1u);
  EXPECT_THAT(FView.LogLines[0], HasSubstr(": 12 registros, 12 creados, 0 ya existentes"));
  EXPECT_EQ(FView.Events, (std::vector<std::string>{"tab shown", "page", "start off", "wait",
                                                    "tab hidden", "start on"}));
  ExpectCleanedUp();
  EXPECT_THAT(threads.NewcomersOnceSettled(), ::testing::IsEmpty()) << "the worker thread is gone";
}

TEST_P(RunLaunchTest, ARunOf90MinutesShowsItsElapsedTime) {
  Prepare(ServeInProcess());
  int calls = 0;
  FHost->Override("buscarfechaservidor", [&](std::vector<Variant>&) -> std::optional<Variant> {
    return Variant(TDateTime(46000.25 + (++calls == 1 ? 0.0 : 90.0 / (24 * 60))));
  });
  FLaunch->BitBtnAceptaClick(0);
  EXPECT_THAT(Summary().Text, StartsWith(std::string("Tiempo Total: 0D:1H:30M:0S.") + kCR));
}

TEST_P(RunLaunchTest, ASignInRefusedAsLockedEndsWithTheErrorSummaryAndNoIntegration) {
  Prepare(ServeInProcess());
  // The form is signed in already; then the user gets locked by repeated failures.
  TServerSettings settings;
  for (int i = 0; i < settings.MaxFailedSignInsPerUser; ++i) {
    EXPECT_THROW(CheckSignIn(FServer->Db(), "ADMIN", "no-es-la-clave", settings), EAppServerError);
  }
  const testing::TThreadSnapshot threads;
  FLaunch->BitBtnAceptaClick(0);
  EXPECT_EQ(FView.Resultado, 0);
  EXPECT_THAT(FView.Error, StartsWith(std::string(TThLiquidador::kErrorPrefix) +
                                      "Error al iniciar sesión: usuario bloqueado hasta "));
  EXPECT_THAT(FHost->Calls(), ::testing::Not(::testing::Contains("procesar")));
  const TMessageBoxCall summary = Summary();
  EXPECT_THAT(summary.Text, StartsWith("Tiempo Total : "));
  EXPECT_THAT(summary.Text, EndsWith(std::string("Registros procesados: 0 de 0") + kCR +
                                     "Proceso Terminado con Errores. Ver Detalle."));
  EXPECT_EQ(summary.Icon, kMbIconError);
  EXPECT_TRUE(FView.ErrorsEnabled);
  // The memo shows the reason, then the (empty) log line of a run that never answered.
  EXPECT_EQ(FView.LogLines, (std::vector<std::string>{FView.Error, ""}));
  EXPECT_TRUE(FLaunch->LastRun().NotStarted());
  ExpectCleanedUp();
  EXPECT_THAT(threads.NewcomersOnceSettled(), ::testing::IsEmpty());
}

// Each way a run cannot be carried out: the error summary stays the system's, the thread's
// error names the cause in the view, the run counts as never started, and where the server
// got as far as procesar the reason is in the session's error log for the error list. (A
// business-system setting that cannot be read no longer gets this far: the server refuses it
// at its start, see ServerSettings and VeloraRunTest.)
TEST_P(RunLaunchTest, TheReasonOfARunThatCouldNotBeCarriedOutReachesTheViewAndTheErrorLog) {
  struct TCase {
    const char* Name;
    std::function<void(testing::TTempFolder&, SDatabase&)> Break;
    const char* Env;
    std::string Value;
    const char* Reason;
    bool Logged;
  };
  testing::TTempFolder folder("velora-causes");
  // A folder where the store would go is a file: nothing can be created below it.
  { std::ofstream(folder.Path() / "archivo") << "x"; }
  const std::vector<TCase> cases = {
      {"store",
       {},
       "VELORA_BS_DATABASE",
       (folder.Path() / "archivo" / "negocio.db").string(),
       "negocio.db",
       true},
      {"program",
       [](testing::TTempFolder&, SDatabase& pDb) {
         SQuery del(&pDb);
         del.SQL().SetText("DELETE FROM GN_PROGR WHERE UPPER(COD_PROG) = 'VNMPIDUN'");
         del.ExecSQL();
       },
       nullptr, "", "Error al iniciar sesión: ", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MessageBoxes().ClearRecorded();
    FLaunch.reset();
    FDtm.reset();
    FForm.reset();
    FView.Events.clear();
    FView.LogLines.clear();
    FView.Error.clear();
    std::optional<testing::TScopedEnv> env;
    if (c.Env) env.emplace(c.Env, c.Value.c_str());
    if (c.Break) c.Break(folder, FServer->Db());
    // The server takes its business system from its settings at start: one per case.
    FEndpoint.reset();
    FHost.reset();
    FReal.reset();
    Prepare(ServeInProcess());
    FLaunch->BitBtnAceptaClick(0);
    EXPECT_THAT(FView.Error, StartsWith(TThLiquidador::kErrorPrefix));
    EXPECT_THAT(FView.Error, HasSubstr(c.Reason));
    const TMessageBoxCall summary = Summary();
    EXPECT_THAT(summary.Text, StartsWith("Tiempo Total : "));
    EXPECT_THAT(summary.Text, EndsWith(std::string("Registros procesados: 0 de 0") + kCR +
                                       "Proceso Terminado con Errores. Ver Detalle."));
    ASSERT_FALSE(FView.LogLines.empty());
    EXPECT_EQ(FView.LogLines[0], FView.Error) << "the memo shows the reason";
    EXPECT_TRUE(FLaunch->LastRun().NotStarted());
    const std::vector<std::string> logged = testing::LoggedErrors(FServer->Db(), kSession);
    if (c.Logged) {
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_THAT(logged[0], StartsWith("<b>procesar:</b>  Error en procesar: "));
      EXPECT_THAT(logged[0], HasSubstr(c.Reason));
    } else {
      EXPECT_TRUE(logged.empty());
    }
    ExpectCleanedUp();
  }
}

// A failure after the thread has started (here the information box) still runs the cleanup;
// the run is asked to stop and its rows go once it can no longer write them.
TEST_P(RunLaunchTest, AFailureRightAfterTheThreadStartsStopsTheRunAndCleansUp) {
  Prepare(ServeInProcess());
  struct TFailingBox final : IMessageBoxPresenter {
    TMsgResult Show(const TMessageBoxCall&) override { throw Exception("la ventana se cerró"); }
  } box;
  MessageBoxes().SetPresenter(&box);
  const testing::TThreadSnapshot threads;
  EXPECT_THAT([&] { FLaunch->BitBtnAceptaClick(0); },
              ::testing::ThrowsMessage<Exception>("la ventana se cerró"));
  MessageBoxes().SetPresenter(nullptr);
  EXPECT_EQ(FView.Events.back(), "start on");
  EXPECT_FALSE(FDtm->CdsNmPidun().Active());
  EXPECT_EQ(RegistryRows(), 0);
  EXPECT_THAT(threads.NewcomersOnceSettled(), ::testing::IsEmpty()) << "the worker thread is gone";
}

TEST_P(RunLaunchTest, ProcesarAnswering3WithoutAMessageEndsWithTheErrorSummary) {
  Prepare(ServeInProcess());
  FHost->Override("procesar",
                  [](std::vector<Variant>&) -> std::optional<Variant> { return Variant(3); });
  FLaunch->BitBtnAceptaClick(0);
  EXPECT_EQ(FView.Resultado, 3);
  EXPECT_EQ(FView.Error, "");
  const TMessageBoxCall summary = Summary();
  EXPECT_THAT(summary.Text, StartsWith("Tiempo Total : "));
  EXPECT_THAT(summary.Text, EndsWith("Proceso Terminado con Errores. Ver Detalle."));
  EXPECT_TRUE(FView.ErrorsEnabled);
  ExpectCleanedUp();
}

TEST_P(RunLaunchTest, AFailureOfProgresoStillCleansUpAndReachesTheCaller) {
  Prepare(ServeInProcess());
  FHost->Override("Progreso", [](std::vector<Variant>&) -> std::optional<Variant> {
    throw EAppServerError(kErrServer, "Progreso no disponible");
  });
  EXPECT_THAT([&] { FLaunch->BitBtnAceptaClick(0); },
              ::testing::ThrowsMessage<EAppServerError>(
                  AllOf(HasSubstr("Progreso no disponible"),
                        StartsWith("No se conoce el resultado de la ejecución {"))));
  EXPECT_EQ(MessageBoxes().Recorded().size(), 1u) << "no summary";
  EXPECT_FALSE(FView.ErrorsEnabled);
  const std::vector<std::string> calls = FHost->Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "EjecutarSQL") << "LimpiarRegistroProc is the last call";
  ExpectCleanedUp();
}

// A server that went away answers Progreso with nothing: the user is told that the run's end
// is not known, which run it was and where its outcome stays, not an index out of bounds.
TEST_P(RunLaunchTest, AnEmptyAnswerOfProgresoSaysTheResultIsNotKnownAndNamesTheRun) {
  Prepare(ServeInProcess());
  std::string guid;
  FHost->Override("procesar", [&](std::vector<Variant>& pArgs) -> std::optional<Variant> {
    guid = pArgs[0][2].AsString();
    return Variant(0);
  });
  FHost->Override("Progreso", [](std::vector<Variant>& pArgs) -> std::optional<Variant> {
    pArgs[1] = Variant::ArrayOf({});
    return Variant(1);
  });
  std::string message;
  try {
    FLaunch->BitBtnAceptaClick(0);
  } catch (const Exception& e) {
    message = e.what();
  }
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_THAT(message, StartsWith("No se conoce el resultado de la ejecución " + guid + ": "));
  EXPECT_THAT(message, HasSubstr("quedan registrados con ese GUID"));
  EXPECT_THAT(message, Not(HasSubstr("Índice")));
  EXPECT_EQ(MessageBoxes().Recorded().size(), 1u) << "no summary";
  ExpectCleanedUp();
}

// The company choice stays usable during a run; the run's rows are still those of the company
// it started with.
TEST_P(RunLaunchTest, ACompanyChosenDuringTheRunStillDeletesTheRunsRegistryRows) {
  Prepare(ServeInProcess());
  FView.WhileRunning = [] { Application().SetTag(2); };
  FLaunch->BitBtnAceptaClick(0);
  // The totals too are those of the run's company.
  EXPECT_THAT(Summary().Text, EndsWith(std::string("Registros procesados: 12 de 12") + kCR +
                                       "Proceso Terminado Exitosamente."));
  ExpectCleanedUp();
}

TEST_P(RunLaunchTest, AnEmptyListIsRefusedAndNothingIsTouched) {
  Prepare(ServeInProcess());
  FDtm->CdsNmPidun().Close();
  FDtm->CdsNmPidun().SQL().Add("WHERE 1 = 0");
  FDtm->CdsNmPidun().Open();
  const std::size_t calls = FHost->Calls().size();
  const testing::TThreadSnapshot threads;
  EXPECT_THAT(
      [&] { FLaunch->BitBtnAceptaClick(0); },
      ::testing::ThrowsMessage<Exception>("Por favor asigne un conjunto de datos a procesar..."));
  EXPECT_EQ(FHost->Calls().size(), calls) << "no server call";
  EXPECT_TRUE(FView.Events.empty());
  EXPECT_TRUE(MessageBoxes().Recorded().empty());
  EXPECT_THAT(threads.Newcomers(), ::testing::IsEmpty());
  EXPECT_TRUE(FDtm->CdsContr().Active());
}

// The vnmpidun-server program integrating into a slow service; the client's deadlines short.
class RunLaunchServerProcessTest : public RunLaunchTest {
 protected:
  std::string StartServer() {
    FService.SetCreateDelay(400ms);
    FChild = std::make_unique<testing::TChild>(
        testing::ServerCommand(VNMPIDUN_SERVER_BINARY, FServer->TestDb().Settings(),
                               GetParam() == TBackend::Pg),
        std::vector<std::string>{"VELORA_BS_TARGET=http", "VELORA_BS_URL=" + FService.Url(),
                                 "VELORA_BS_USER=integrador",
                                 "VELORA_BS_PASSWORD=clave-de-prueba"});
    return testing::ListenAddress(*FChild);
  }
  // Once the run has created a few people, pSignal stops the server.
  void SignalMidRun(int pInSignal) {
    FView.WhileRunning = [this, pInSignal] {
      EXPECT_TRUE(FService.WaitStored(2, 20s)) << "the run created nobody";
      FChild->Signal(pInSignal);
      FSignalled = std::chrono::steady_clock::now();
    };
  }

  testing::TFakeBusinessService FService;
  // Short enough that a frozen server shows within seconds, long enough for a sign-in (a
  // password hashing) on a loaded machine.
  testing::TScopedEnv FCallTimeout{"VELORA_RPC_CALL_TIMEOUT_MS", "3000"};
  testing::TScopedEnv FLongTimeout{"VELORA_RPC_LONG_CALL_TIMEOUT_MS", "4000"};
  testing::TScopedEnv FConnectTimeout{"VELORA_RPC_CONNECT_TIMEOUT_MS", "3000"};
  std::unique_ptr<testing::TChild> FChild;
  std::chrono::steady_clock::time_point FSignalled;
};

TEST_P(RunLaunchServerProcessTest, AFrozenServerEndsTheRunWithinTheDeadlineAndCleansUp) {
  Prepare(StartServer());
  const testing::TThreadSnapshot threads;
  SignalMidRun(SIGSTOP);
  EXPECT_THROW(FLaunch->BitBtnAceptaClick(0), EAppServerUnreachable);
  const auto took = std::chrono::steady_clock::now() - FSignalled;
  // After the freeze: procesar's deadline, while Progreso gives up at its own; then the
  // cleanup's calls (two), each at most the ordinary deadline; 11 s here when idle.
  EXPECT_LT(took, 4s + 3 * 3s + 5s) << "the client waited past its deadlines";
  EXPECT_EQ(FView.Resultado, 0);
  EXPECT_THAT(FView.Error, StartsWith(TThLiquidador::kErrorPrefix));
  EXPECT_THAT(FView.Error, HasSubstr("procesar"));
  EXPECT_EQ(MessageBoxes().Recorded().size(), 1u) << "a failed Progreso shows no summary";
  ExpectCleanedUp(false);
  FChild->Signal(SIGKILL);
  FChild->Wait(10s);
  EXPECT_THAT(threads.NewcomersOnceSettled(), ::testing::IsEmpty());
}

TEST_P(RunLaunchServerProcessTest, AServerThatIsGoneEndsTheRunAtOnceAndCleansUp) {
  Prepare(StartServer());
  const testing::TThreadSnapshot threads;
  SignalMidRun(SIGKILL);
  EXPECT_THROW(FLaunch->BitBtnAceptaClick(0), EAppServerUnreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - FSignalled, 5s);
  EXPECT_EQ(FView.Resultado, 0);
  EXPECT_THAT(FView.Error, StartsWith(TThLiquidador::kErrorPrefix));
  EXPECT_EQ(MessageBoxes().Recorded().size(), 1u);
  ExpectCleanedUp(false);
  FChild->Wait(10s);
  EXPECT_THAT(threads.NewcomersOnceSettled(), ::testing::IsEmpty());
}

// The server stopped with SIGTERM in the middle of a run: the run stops after its current
// record and is recorded cancelled with the reason, and the server exits cleanly within its
// grace; the totals are then out of reach, which the caller learns.
TEST_P(RunLaunchServerProcessTest, AServerStoppedWithSigtermCancelsTheRunAndRecordsWhy) {
  Prepare(StartServer());
  SignalMidRun(SIGTERM);
  EXPECT_THROW(FLaunch->BitBtnAceptaClick(0), EAppServerUnreachable);
  // procesar's answer still reaches the client before the server closes its connections.
  EXPECT_EQ(FView.Resultado, 2);
  EXPECT_EQ(FView.Error.find(std::string(TThLiquidador::kErrorPrefix) +
                             "Integración cancelada (el servidor se detiene): "),
            0u)
      << FView.Error;
  EXPECT_EQ(FChild->Wait(30s), 0) << FChild->Errors();
  EXPECT_LT(std::chrono::steady_clock::now() - FSignalled, 20s) << "within the grace";
  TRunRegistry registry(FServer->Db());
  const std::optional<TRunRow> row = registry.Find(FLaunch->LastRun().Guid);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->Status, TRunStatus::Cancelled);
  EXPECT_THAT(row->ExitText, HasSubstr("(el servidor se detiene)"));
  EXPECT_EQ(row->Counts.Created, static_cast<int32_t>(FService.Stored().size()));
  EXPECT_LT(row->Counts.Created, kEmployees);
}

INSTANTIATE_TEST_SUITE_P(Backends, RunLaunchTest, ::testing::Values(TBackend::Sqlite, TBackend::Pg),
                         [](const auto& pInfo) { return testing::BackendName(pInfo.param); });
INSTANTIATE_TEST_SUITE_P(Backends, RunLaunchServerProcessTest,
                         ::testing::Values(TBackend::Sqlite, TBackend::Pg),
                         [](const auto& pInfo) { return testing::BackendName(pInfo.param); });

}  // namespace
}  // namespace velora
