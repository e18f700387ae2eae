// Two server processes on one PostgreSQL database behind a balancer (haproxy, balancing each
// request in turn), integrating into one HTTP business service: a session works on whichever
// server a request reaches, runs go on on both, a cancel reaches the server that runs the run,
// and when one server is killed in the middle of a run the other marks that run failed once its
// lease lapses; the re-run then creates exactly the people missing and nobody twice.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <velora/framework/rpc/remote_app_server.h>
#include <velora/platform/guid.h>
#include <velora/integration/person_records.h>
#include <velora/integration/run_registry.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/integration/fake_business_service.h"
#include "tests/support/child_process.h"
#include "tests/support/suite_server.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using testing::TBackend;
using testing::TChild;
using testing::TFakeBusinessService;
using testing::TSuiteServer;

constexpr const char* kHaproxy = "/usr/sbin/haproxy";
constexpr int kLeaseSeconds = 3;
constexpr int kSweepSeconds = 1;
constexpr const char* kOtherUser = "OTRO";
constexpr const char* kOtherPassword = "clave-del-otro-5e2";

std::string Selection(int16_t pSmCompany) {
  return "SELECT COD_EMPL,NOM_EMPL,APE_EMPL,\r\nTEL_MOVI,BOX_MAIL,TIP_DOCU,\r\nPAI_RESI,DTO_RESI,"
         "MPI_RESI,\r\nNAC_IONA,DIR_RESI\r\nFROM BI_EMPLE\r\nWHERE COD_EMPR = " +
         std::to_string(pSmCompany);
}

// A socket listening on a free loopback port, for the balancer to take over (bind fd@N): the
// port takes connections from the start, so nothing waits for the balancer to be listening.
struct TListenSocket {
  int Fd = -1;
  int Port = 0;

  TListenSocket() {
    Fd = ::socket(AF_INET, SOCK_STREAM, 0);  // not close-on-exec: the balancer inherits it
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (Fd >= 0 && ::bind(Fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::listen(Fd, 64) == 0 &&
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      Port = ntohs(address.sin_port);
    }
  }
  ~TListenSocket() {
    if (Fd >= 0) ::close(Fd);
  }
  TListenSocket(const TListenSocket&) = delete;
  TListenSocket& operator=(const TListenSocket&) = delete;
};

// A client of the module signed in to a company: the connection a form or velora-run holds.
struct TClient {
  std::unique_ptr<IAppServer> Server;

  TClient(const std::string& pStAddress, const std::string& pStUser,
          const std::string& pStPassword) {
    TRpcClientSettings settings;
    settings.CallTimeout = 20s;
    settings.LongCallTimeout = 90s;
    Server = MakeRemoteAppServer(pStAddress, settings);
    Server->SignIn(pStUser, pStPassword);
  }
  int32_t ProgramLogin(int16_t pSmCompany, const std::string& pStUser,
                       const std::string& pStPassword) {
    std::vector<Variant> login = {
        Variant::ArrayOf({Variant("VELORA"), Variant(pStUser), Variant(pStPassword), Variant("A"),
                          Variant(int32_t{pSmCompany}), Variant("VNmPidun"), Variant("127.0.0.1"),
                          Variant("DCOM"), Variant("N")}),
        Variant::ArrayOf({}), Variant(std::string())};
    return Server->Invoke("ProgramLogin", login).AsInteger();
  }
  // procesar's result and answer, or the failure of the call as text.
  struct TRun {
    int32_t Result = -1;
    Variant Answer;
    std::string Message;
  };
  TRun Procesar(int32_t pInSession, const std::string& pStGuid, int16_t pSmCompany) {
    std::vector<Variant> args = {
        Variant::ArrayOf({Variant(int32_t{0}), Variant(pInSession), Variant(pStGuid),
                          Variant(Selection(pSmCompany))}),
        Variant::ArrayOf({}), Variant(std::string())};
    TRun run;
    try {
      run.Result = Server->Invoke("procesar", args).AsInteger();
      run.Answer = args[1];
      run.Message = args[2].AsString();
    } catch (const std::exception& e) {
      run.Message = e.what();
    }
    return run;
  }
  std::pair<int32_t, std::string> Cancelar(const std::string& pStGuid) {
    std::vector<Variant> args = {Variant(pStGuid), Variant(int32_t{0}), Variant(std::string())};
    const int32_t result = Server->Invoke("Cancelar", args).AsInteger();
    return {result, args[2].AsString()};
  }
};

class SeveralServers : public ::testing::Test {
 protected:
  void SetUp() override {
    TDemoDataSize size = testing::SmallDemo(80);
    size.InCompanies = 2;
    FSuite = std::make_unique<TSuiteServer>(TBackend::Pg, "cluster", size);
    if (!FSuite->Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
    if (!std::filesystem::exists(kHaproxy)) GTEST_SKIP() << "haproxy no está instalado";
    SaveServerUser(FSuite->Db(), {kOtherUser, "U", FSuite->Companies()}, kOtherPassword);
    for (const int16_t company : FSuite->Companies()) {
      SQuery query(&FSuite->Db());
      query.SQL().SetText("SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = :PSM_COD_EMPR");
      query.ParamByName("PSM_COD_EMPR").SetAsSmallInt(company);
      for (query.Open(); !query.Eof(); query.Next())
        FKeys[company].push_back("/api/partners/" + EmployeeCodeText(query.Fields()[0].Value()));
      ASSERT_GE(FKeys[company].size(), 20u) << "enough people for a run that lasts";
    }
    // A slow service, so that runs are in the middle when the test acts.
    FService.SetCreateDelay(150ms);
    const std::vector<std::string> env = {
        "VELORA_BS_TARGET=http",
        "VELORA_BS_URL=" + FService.Url(),
        "VELORA_BS_USER=integrador",
        "VELORA_BS_PASSWORD=clave-de-prueba",
        "VELORA_SERVER_RUN_LEASE=" + std::to_string(kLeaseSeconds),
        "VELORA_SERVER_RUN_SWEEP=" + std::to_string(kSweepSeconds)};
    const std::vector<std::string> command =
        testing::ServerCommand(VNMPIDUN_SERVER_BINARY, FSuite->TestDb().Settings(), true);
    // Both at once, as a site starts them: the run table does not exist yet.
    for (int i = 0; i < 2; ++i) FServers.push_back(std::make_unique<TChild>(command, env));
    for (const auto& server : FServers) {
      FAddresses.push_back(testing::ListenAddress(*server));
      ASSERT_FALSE(FAddresses.back().empty());
    }
    StartBalancer();
  }

  // haproxy on a free loopback port, each request to the next server in turn; a server that
  // does not take connections is left out after one failed check.
  void StartBalancer() {
    const TListenSocket listen;  // haproxy has its own copy once started
    ASSERT_NE(listen.Port, 0);
    FBalancerPort = listen.Port;
    const std::filesystem::path config = FFolder.Path() / "haproxy.cfg";
    std::ofstream out(config);
    out << "global\n  maxconn 200\n"
        << "defaults\n  mode http\n  timeout connect 1s\n  timeout client 120s\n"
        << "  timeout server 120s\n  retries 2\n  option redispatch 1\n"
        << "frontend rpc\n  bind fd@" << listen.Fd << "\n  default_backend servers\n"
        << "backend servers\n  balance roundrobin\n";
    for (std::size_t i = 0; i < FAddresses.size(); ++i) {
      out << "  server s" << i << " " << FAddresses[i] << " check inter 200ms fall 1 rise 1\n";
    }
    out.close();
    TChild check({kHaproxy, "-c", "-f", config.string()}, {});
    ASSERT_EQ(check.Wait(10s), 0) << check.Errors();
    FBalancer =
        std::make_unique<TChild>(std::vector<std::string>{kHaproxy, "-db", "-f", config.string()},
                                 std::vector<std::string>{});
  }

  std::string BalancerAddress() const { return "127.0.0.1:" + std::to_string(FBalancerPort); }

  // The server (index) whose process runs the run.
  std::size_t OwnerOf(const TRunRow& pRow) const {
    for (std::size_t i = 0; i < FServers.size(); ++i) {
      if (FServers[i]->Pid() == pRow.ServerProcess) return i;
    }
    ADD_FAILURE() << "no server of the test runs " << pRow.Guid;
    return 0;
  }

  // The run's row once the service has stored a person of its company: the run is under way
  // on the server that owns its row.
  std::optional<TRunRow> RowUnderWay(const std::string& pStGuid, int16_t pSmCompany) {
    if (!FService.WaitStoredAny(FKeys.at(pSmCompany), 20s)) return std::nullopt;
    return TRunRegistry(FSuite->Db()).Find(pStGuid);
  }
  static bool Running(const std::optional<TRunRow>& pRow) {
    return pRow && pRow->Status == TRunStatus::Running;
  }

  std::size_t StoredOf(int16_t pSmCompany) const {
    const auto stored = FService.Stored();
    std::size_t count = 0;
    for (const std::string& key : FKeys.at(pSmCompany)) count += stored.count(key);
    return count;
  }

  std::unique_ptr<TSuiteServer> FSuite;
  std::map<int16_t, std::vector<std::string>> FKeys;
  TFakeBusinessService FService;
  testing::TTempFolder FFolder{"velora-cluster"};
  std::vector<std::unique_ptr<TChild>> FServers;
  std::vector<std::string> FAddresses;
  std::unique_ptr<TChild> FBalancer;
  int FBalancerPort = 0;
};

TEST_F(SeveralServers,
       ConcurrentRunsOnBothOneKilledMidRunIsFailedByTheOtherAndTheReRunCreatesOnlyTheMissing) {
  const int16_t first = FSuite->Companies()[0];
  const int16_t second = FSuite->Companies()[1];
  // Each request goes to the next server: the sign-in to one, ProgramLogin (the same token) to
  // the other, the run to the first again.
  TClient one(BalancerAddress(), "ADMIN", testing::kSuitePassword);
  ASSERT_EQ(one.ProgramLogin(first, "ADMIN", testing::kSuitePassword), 0);
  const std::string killedGuid = CreateGuidText();
  auto killedRun =
      std::async(std::launch::async, [&] { return one.Procesar(4001, killedGuid, first); });
  const auto killedRow = RowUnderWay(killedGuid, first);
  ASSERT_TRUE(Running(killedRow));

  TClient two(BalancerAddress(), "ADMIN", testing::kSuitePassword);
  ASSERT_EQ(two.ProgramLogin(second, "ADMIN", testing::kSuitePassword), 0);
  const std::string survivingGuid = CreateGuidText();
  auto survivingRun =
      std::async(std::launch::async, [&] { return two.Procesar(4002, survivingGuid, second); });
  const auto survivingRow = RowUnderWay(survivingGuid, second);
  ASSERT_TRUE(Running(survivingRow));
  const std::size_t killed = OwnerOf(*killedRow);
  ASSERT_NE(killed, OwnerOf(*survivingRow)) << "the runs went to both servers";

  FServers[killed]->Signal(SIGKILL);
  ASSERT_EQ(FServers[killed]->Wait(10s), 128 + SIGKILL);
  const auto killedAt = std::chrono::steady_clock::now();
  EXPECT_EQ(TRunRegistry(FSuite->Db()).Find(killedGuid)->Status, TRunStatus::Running)
      << "the run was in the middle";
  const TClient::TRun lost = killedRun.get();
  EXPECT_EQ(lost.Result, -1) << "no answer comes from a killed server: " << lost.Message;

  // The survivor's sweep: the lease lapses kLeaseSeconds after the last checkpoint, and the next
  // sweep (every kSweepSeconds) marks it; a little more for the check's own time.
  const std::string said = FServers[1 - killed]->ErrorsUntil(
      "marcadas como fallidas", std::chrono::seconds(kLeaseSeconds + kSweepSeconds + 2));
  const auto failed = TRunRegistry(FSuite->Db()).Find(killedGuid);
  ASSERT_TRUE(failed) << said;
  EXPECT_EQ(failed->Status, TRunStatus::Failed)
      << "not failed within the lease, after "
      << std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt).count() << " s";
  EXPECT_EQ(failed->ExitText.rfind("El servidor se detuvo durante la ejecución: su concesión", 0),
            0u)
      << failed->ExitText;

  // The other server's run went on to its end.
  const TClient::TRun survived = survivingRun.get();
  EXPECT_EQ(survived.Result, 0) << survived.Message;
  ASSERT_TRUE(survived.Answer.IsArray());
  EXPECT_EQ(survived.Answer[2].AsInteger(), static_cast<int32_t>(FKeys[second].size()));

  // A create the killed server had sent may still be landing; let it, then run again through
  // the balancer (which leaves the dead server out).
  ASSERT_TRUE(FService.WaitIdle(20s));
  const std::size_t storedBefore = StoredOf(first);
  ASSERT_LT(storedBefore, FKeys[first].size()) << "the killed run was cut short";
  FService.SetCreateDelay(0ms);
  TClient three(BalancerAddress(), "ADMIN", testing::kSuitePassword);
  ASSERT_EQ(three.ProgramLogin(first, "ADMIN", testing::kSuitePassword), 0);
  const TClient::TRun rerun = three.Procesar(4003, CreateGuidText(), first);
  EXPECT_EQ(rerun.Result, 0) << rerun.Message;
  ASSERT_TRUE(rerun.Answer.IsArray()) << rerun.Message;
  EXPECT_EQ(rerun.Answer[2].AsInteger(), static_cast<int32_t>(FKeys[first].size() - storedBefore));
  EXPECT_EQ(rerun.Answer[3].AsInteger(), static_cast<int32_t>(storedBefore));
  EXPECT_EQ(rerun.Answer[4].AsInteger(), 0);

  EXPECT_EQ(FService.Stored().size(), FKeys[first].size() + FKeys[second].size());
  for (const auto& [company, keys] : FKeys) {
    for (const std::string& key : keys) EXPECT_EQ(FService.StoreCount(key), 1) << key;
  }
}

// A cancel sent to the server that does not run the run reaches the one that does, through
// the run's row; another user's cancel is refused there as it is on the owner.
TEST_F(SeveralServers, ConcurrentCancelOnTheOtherServerStopsTheRunOfItsOwnUserOnly) {
  const int16_t company = FSuite->Companies()[0];
  TClient starter(BalancerAddress(), "ADMIN", testing::kSuitePassword);
  ASSERT_EQ(starter.ProgramLogin(company, "ADMIN", testing::kSuitePassword), 0);
  const std::string guid = CreateGuidText();
  auto running =
      std::async(std::launch::async, [&] { return starter.Procesar(4101, guid, company); });
  const auto row = RowUnderWay(guid, company);
  ASSERT_TRUE(Running(row));
  const std::string& elsewhere = FAddresses[1 - OwnerOf(*row)];

  TClient other(elsewhere, kOtherUser, kOtherPassword);
  const auto refused = other.Cancelar(guid);
  EXPECT_EQ(refused.first, 1);
  EXPECT_EQ(refused.second, "Error en Cancelar: la ejecución " + guid + " es de otro usuario");

  TClient same(elsewhere, "ADMIN", testing::kSuitePassword);
  const auto asked = same.Cancelar(guid);
  EXPECT_EQ(asked.first, 0) << asked.second;
  const TClient::TRun cancelled = running.get();
  EXPECT_EQ(cancelled.Result, 2) << cancelled.Message;
  const auto ended = TRunRegistry(FSuite->Db()).Find(guid);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->Status, TRunStatus::Cancelled);
  EXPECT_LT(ended->Counts.Done(), static_cast<int32_t>(FKeys[company].size()))
      << "stopped in the middle";
  EXPECT_EQ(FService.Stored().size(), static_cast<std::size_t>(ended->Counts.Created));

  // A run that is over is no longer cancelled anywhere.
  const auto late = same.Cancelar(guid);
  EXPECT_EQ(late.first, 1);
  EXPECT_EQ(late.second, "Error en Cancelar: no hay una ejecución en curso con el GUID " + guid);
}

}  // namespace
}  // namespace velora
