// Cancelar and the process's list of active runs: a run into a slow business service, stopped
// from another connection of its user (another user is refused) or by the server's stop; the
// run's answer, its counts and its registry row say what was done.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <velora/platform/clock.h>
#include <velora/platform/guid.h>
#include <velora/protocol/json_rpc.h>
#include <velora/integration/active_runs.h>
#include <velora/integration/run_registry.h>
#include <velora/rpc/rpc_endpoint.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "tests/integration/fake_business_service.h"
#include "tests/server/server_fixture.h"
#include "tests/support/scoped_env.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ActiveRuns, OnlyItsUserCancelsARunAndItLeavesTheListWhenItEnds) {
  TActiveRuns runs;
  {
    const TActiveRuns::TEntry entry = runs.Enter("{A}", "ADMIN");
    EXPECT_THROW(runs.Enter("{A}", "ADMIN"), Exception) << "one run per GUID";
    EXPECT_EQ(runs.Running(), std::vector<std::string>{"{A}"});
    EXPECT_EQ(runs.Cancel("{A}", "OTRO"), TActiveRuns::TCancelResult::NotYours);
    EXPECT_FALSE(entry.Cancelled().load());
    EXPECT_EQ(runs.Cancel("{B}", "ADMIN"), TActiveRuns::TCancelResult::NotRunning);
    EXPECT_EQ(runs.Cancel("{A}", "ADMIN"), TActiveRuns::TCancelResult::Cancelled);
    EXPECT_TRUE(entry.Cancelled().load());
    EXPECT_EQ(entry.CancelReason(), "") << "its user's own cancel needs no reason";
  }
  EXPECT_TRUE(runs.Running().empty());
  EXPECT_EQ(runs.Cancel("{A}", "ADMIN"), TActiveRuns::TCancelResult::NotRunning);
}

TEST(ActiveRuns, CancelAllStopsEveryRunWithItsReason) {
  TActiveRuns runs;
  const TActiveRuns::TEntry first = runs.Enter("{A}", "ADMIN");
  const TActiveRuns::TEntry second = runs.Enter("{B}", "OTRO");
  EXPECT_EQ(runs.CancelAll("el servidor se detiene"), 2u);
  for (const TActiveRuns::TEntry* entry : {&first, &second}) {
    EXPECT_TRUE(entry->Cancelled().load());
    EXPECT_EQ(entry->CancelReason(), "el servidor se detiene");
  }
}

class Cancelar : public testing::TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    if (IsSkipped()) return;
    FService.SetCreateDelay(40ms);
    ASSERT_TRUE(FService.Running());
    FEnv.emplace_back(std::make_unique<testing::TScopedEnv>("VELORA_BS_TARGET", "http"));
    FEnv.emplace_back(
        std::make_unique<testing::TScopedEnv>("VELORA_BS_URL", FService.Url().c_str()));
    FEnv.emplace_back(std::make_unique<testing::TScopedEnv>("VELORA_BS_USER", "integrador"));
    FEnv.emplace_back(
        std::make_unique<testing::TScopedEnv>("VELORA_BS_PASSWORD", "clave-de-prueba"));
  }

  std::string ProgramSignIn(const std::string& pStUser, const char* pStPassword,
                            int16_t pSmCompany) {
    const std::string token = Host().SignIn(pStUser, pStPassword, "127.0.0.1");
    std::vector<Variant> args = {
        Variant::ArrayOf({Variant("VELORA"), Variant(pStUser), Variant(pStPassword), Variant("A"),
                          Variant(int32_t{pSmCompany}), Variant("VNmPidun"), Variant("127.0.0.1"),
                          Variant("NET"), Variant("N")}),
        Variant::ArrayOf({}), Variant(std::string())};
    EXPECT_EQ(Host().Invoke(token, "ProgramLogin", args).AsInteger(), 0) << args[2].AsString();
    return token;
  }

  struct TAnswer {
    int32_t Result = -1;
    Variant Answer;
    std::string Message;
  };

  // procesar of the admin's whole company on another thread.
  std::future<TAnswer> StartRun(const std::string& pStToken, const std::string& pStGuid) {
    const std::string sql =
        "SELECT COD_EMPL,NOM_EMPL,APE_EMPL,\r\nTEL_MOVI,BOX_MAIL,TIP_DOCU,\r\nPAI_RESI,DTO_RESI,"
        "MPI_RESI,\r\nNAC_IONA,DIR_RESI\r\nFROM BI_EMPLE\r\nWHERE COD_EMPR = " +
        std::to_string(AdminCompany());
    return std::async(std::launch::async, [this, pStToken, pStGuid, sql] {
      std::vector<Variant> args = {Variant::ArrayOf({Variant(int32_t{0}), Variant(int32_t{77}),
                                                     Variant(pStGuid), Variant(sql)}),
                                   Variant::ArrayOf({}), Variant(std::string())};
      TAnswer out;
      out.Result = Host().Invoke(pStToken, "procesar", args).AsInteger();
      out.Answer = args[1];
      out.Message = args[2].AsString();
      return out;
    });
  }

  // Waits until the run has created two people (at most 20 s); it is listed from before its
  // first create until its end.
  bool UnderWay(const std::string& pStGuid) {
    if (!FService.WaitStored(2, 20s)) return false;
    const std::vector<std::string> running = ActiveRuns().Running();
    return std::count(running.begin(), running.end(), pStGuid) > 0;
  }

  std::pair<int32_t, std::string> CallCancelar(const std::string& pStToken,
                                               const std::string& pStGuid) {
    std::vector<Variant> args = {Variant(pStGuid), Variant(), Variant(std::string())};
    const int32_t result = Host().Invoke(pStToken, "Cancelar", args).AsInteger();
    return {result, args[2].AsString()};
  }

  // procesar of the admin's whole company sent over a connection of its own to the endpoint,
  // as any client sends it; answers the socket, which the test closes to go away mid-run.
  int SendRun(uint16_t pInPort, const std::string& pStToken, const std::string& pStGuid) {
    const std::vector<Variant> args = {
        Variant::ArrayOf({Variant(int32_t{0}), Variant(int32_t{77}), Variant(pStGuid),
                          Variant("SELECT COD_EMPL,NOM_EMPL,APE_EMPL,TEL_MOVI,BOX_MAIL,TIP_DOCU,"
                                  "PAI_RESI,DTO_RESI,MPI_RESI,NAC_IONA,DIR_RESI FROM BI_EMPLE "
                                  "WHERE COD_EMPR = " +
                                  std::to_string(AdminCompany()))}),
        Variant::ArrayOf({}), Variant(std::string())};
    const std::string body = EncodeRequest("procesar", ArgsToJson(args), 1);
    const std::string request = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                pStToken + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(pInPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    return fd;
  }

  // A run over the real transport whose client closes its connection once the run is under
  // way; answers the run's row once the call has ended on the server.
  std::optional<TRunRow> RunWhoseClientGoes(const std::string& pStGuid) {
    TRpcEndpoint endpoint(Host(), TRpcEndpointSettings{});
    const std::string token = ProgramSignIn("ADMIN", testing::kAdminPassword, AdminCompany());
    const int fd = SendRun(endpoint.Port(), token, pStGuid);
    EXPECT_TRUE(UnderWay(pStGuid));
    ::close(fd);
    // The stop waits for the running call: the run's end.
    EXPECT_TRUE(endpoint.Stop(120s));
    return TRunRegistry(Db()).Find(pStGuid);
  }

  // The answer, the business system and the run row agree on a cancelled run.
  void ExpectCancelled(const TAnswer& pRun, const std::string& pStGuid) {
    EXPECT_EQ(pRun.Result, 2) << pRun.Message;
    ASSERT_TRUE(pRun.Answer.IsArray());
    EXPECT_EQ(pRun.Answer[5].AsString(), "cancelled");
    const int32_t total = pRun.Answer[1].AsInteger();
    const int32_t created = pRun.Answer[2].AsInteger();
    SQuery employees(&Db());
    employees.SQL().SetText("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPR = " +
                            std::to_string(AdminCompany()));
    employees.Open();
    EXPECT_EQ(total, employees.Fields()[0].AsInteger());
    EXPECT_GE(created, 2);
    EXPECT_LT(created, total) << "stopped after the current record, not at the end";
    EXPECT_EQ(created, static_cast<int32_t>(FService.Stored().size()));
    TRunRegistry registry(Db());
    const std::optional<TRunRow> row = registry.Find(pStGuid);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->Status, TRunStatus::Cancelled);
    EXPECT_EQ(row->Counts.Created, created);
    EXPECT_EQ(row->Counts.Total, total);
    EXPECT_TRUE(row->End.has_value());
    EXPECT_EQ(row->ExitText, pRun.Message);
  }

  testing::TFakeBusinessService FService;
  std::vector<std::unique_ptr<testing::TScopedEnv>> FEnv;
};

TEST_P(Cancelar, ConcurrentCancelFromAnotherConnectionOfTheUserStopsTheRunAnotherUserIsRefused) {
  const std::string runner = ProgramSignIn("ADMIN", testing::kAdminPassword, AdminCompany());
  const std::string sameUser = SignInAdmin();
  const std::string other = ProgramSignIn("OTRO", testing::kOtherPassword, OtherCompany());
  const std::string guid = CreateGuidText();
  std::future<TAnswer> run = StartRun(runner, guid);
  ASSERT_TRUE(UnderWay(guid));

  const auto refused = CallCancelar(other, guid);
  EXPECT_EQ(refused.first, 1);
  EXPECT_EQ(refused.second, "Error en Cancelar: la ejecución " + guid + " es de otro usuario");
  const auto accepted = CallCancelar(sameUser, guid);
  EXPECT_EQ(accepted.first, 0) << accepted.second;
  EXPECT_EQ(accepted.second, "");

  const TAnswer answer = run.get();
  ExpectCancelled(answer, guid);
  EXPECT_THAT(answer.Message, StartsWith("Integración cancelada: "));
  const auto gone = CallCancelar(sameUser, guid);
  EXPECT_EQ(gone.first, 1);
  EXPECT_EQ(gone.second, "Error en Cancelar: no hay una ejecución en curso con el GUID " + guid);

  // The history: the user's runs of the company, and one run by its GUID; not another user's.
  const auto runs = [&](const std::string& pStToken, int16_t pSmCompany, const std::string& pStGuid,
                        Variant& pVaAnswer) {
    std::vector<Variant> args = {
        Variant::ArrayOf({Variant(int32_t{pSmCompany}), Variant(pStGuid), Variant(int32_t{20})}),
        Variant(), Variant(std::string())};
    const int32_t result = Host().Invoke(pStToken, "Ejecuciones", args).AsInteger();
    pVaAnswer = args[1];
    return std::pair{result, args[2].AsString()};
  };
  for (const std::string& asked : {std::string(), guid}) {
    Variant list;
    EXPECT_EQ(runs(sameUser, AdminCompany(), asked, list).first, 0);
    ASSERT_EQ(list.ArrayLength(), 1u);
    EXPECT_EQ(list[0][0].AsString(), guid);
    EXPECT_EQ(list[0][1].AsString(), "cancelled");
    EXPECT_EQ(list[0][3].AsInteger(), answer.Answer[2].AsInteger());
    EXPECT_EQ(list[0][8].AsString(), answer.Message);
  }
  Variant none;
  EXPECT_EQ(runs(other, OtherCompany(), guid, none),
            std::pair(1, "Error en Ejecuciones: no hay una ejecución suya con el GUID " + guid));
  EXPECT_EQ(runs(other, OtherCompany(), "", none).first, 0);
  EXPECT_EQ(none.ArrayLength(), 0u);
}

TEST_P(Cancelar, ConcurrentStopOfTheServerCancelsItsRunsWithTheReason) {
  const std::string runner = ProgramSignIn("ADMIN", testing::kAdminPassword, AdminCompany());
  const std::string guid = CreateGuidText();
  std::future<TAnswer> run = StartRun(runner, guid);
  ASSERT_TRUE(UnderWay(guid));
  EXPECT_GE(ActiveRuns().CancelAll("el servidor se detiene"), 1u);
  const TAnswer answer = run.get();
  ExpectCancelled(answer, guid);
  EXPECT_THAT(answer.Message, StartsWith("Integración cancelada (el servidor se detiene): "));
}

// A cancel asked for a run of another server goes through the run's row: its user's request is
// recorded and read at the run's next checkpoint; another user's and one for a run that is not
// running are refused, and a checkpoint without a request goes on.
TEST_P(Cancelar, ARequestInTheRunRowReachesTheRunsCheckpointFromItsUserOnly) {
  TRunRegistry registry(Db());
  TRunRow row;
  row.Guid = CreateGuidText();
  row.Company = AdminCompany();
  row.User = "ADMIN";
  row.Program = "VNmPidun";
  row.Start = Now();
  registry.Start(row);
  using TRequest = TRunRegistry::TCancelRequest;
  EXPECT_FALSE(registry.Checkpoint(row.Guid, {}, Now()));
  EXPECT_EQ(registry.RequestCancel(row.Guid, "OTRO"), TRequest::NotYours);
  EXPECT_FALSE(registry.Checkpoint(row.Guid, {}, Now()));
  EXPECT_EQ(registry.RequestCancel(CreateGuidText(), "ADMIN"), TRequest::NotRunning);
  EXPECT_EQ(registry.RequestCancel(row.Guid, "ADMIN"), TRequest::Recorded);
  EXPECT_TRUE(registry.Checkpoint(row.Guid, {}, Now()));
  registry.Finish(row.Guid, TRunStatus::Cancelled, {}, Now(), "");
  EXPECT_EQ(registry.RequestCancel(row.Guid, "ADMIN"), TRequest::NotRunning);
}

// The setting on: the run of a client that went away is cancelled with the reason.
TEST_P(Cancelar, AClientThatClosesItsConnectionDuringTheRunCancelsItWhenTheSettingSaysSo) {
  FService.SetCreateDelay(100ms);
  FSettings.CancelWhenClientGone = true;
  const std::string guid = CreateGuidText();
  const std::optional<TRunRow> row = RunWhoseClientGoes(guid);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->Status, TRunStatus::Cancelled);
  EXPECT_THAT(row->ExitText, StartsWith("Integración cancelada (el cliente se desconectó): "));
  EXPECT_LT(row->Counts.Created, row->Counts.Total) << "stopped after the current record";
  EXPECT_EQ(row->Counts.Created, static_cast<int32_t>(FService.Stored().size()));
  EXPECT_TRUE(row->End.has_value());
}

// By default the run outlives its client: everyone is integrated.
TEST_P(Cancelar, AClientThatClosesItsConnectionDuringTheRunLeavesItRunningByDefault) {
  const std::string guid = CreateGuidText();
  const std::optional<TRunRow> row = RunWhoseClientGoes(guid);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->Status, TRunStatus::Succeeded) << row->ExitText;
  EXPECT_EQ(row->Counts.Created, row->Counts.Total);
  EXPECT_EQ(row->Counts.Created, static_cast<int32_t>(FService.Stored().size()));
}

VELORA_INSTANTIATE_BACKENDS(Cancelar);

}  // namespace
}  // namespace velora
