// Every method and provider the way clients reach them: over JSON-RPC to an endpoint on a free
// loopback port, and through the in-process object that the framework loads with dlopen (which
// serves the database itself, or forwards to the endpoint after Set_Appserver names it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/data/client_dataset.h>
#include <velora/framework/in_process_servers.h>
#include <velora/framework/rpc/remote_app_server.h>
#include <velora/platform/clock.h>
#include <velora/rpc/rpc_endpoint.h>

#include <fstream>

#include "tests/server/server_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using ::testing::HasSubstr;

// Runs one set of checks against the server by three routes, so that a difference between them
// shows up as a failing test. Each suite stores its mode in the shared FAccessIndex, and SetUp
// turns that into FAccess and prepares an endpoint, an in-process registry entry, or both.
// NewClient then picks the kind of client, and SignedIn adds the sign-in and, when forwarding, the
// address of the endpoint. The order matters: the endpoint's address and the environment entries
// must exist before a client is made.
enum class TAccess { Remote, InProcess, InProcessForwarding };

class ServerTransport : public testing::TServerTest {
 protected:
  TAccess Access() const { return FAccess; }

  void StartEndpoint() {
    TRpcEndpointSettings settings;
    settings.Http.Host = "127.0.0.1";
    // Port 0 lets the system pick a free port, so the real number is known only once the endpoint
    // exists and is read back from it for FAddress.
    settings.Http.Port = 0;
    FEndpoint = std::make_unique<TRpcEndpoint>(Host(), settings);
    FAddress = "127.0.0.1:" + std::to_string(FEndpoint->Port());
  }

  // A new client, not signed in.
  std::unique_ptr<IAppServer> NewClient() {
    // Both in-process modes get the same holder here; a forwarding client differs only once
    // Set_Appserver has been called on it.
    if (FAccess == TAccess::Remote) return MakeRemoteAppServer(FAddress, TRpcClientSettings{});
    return std::make_unique<TInProcessHolder>();
  }

  // The in-process object with its library, as an IAppServer.
  class TInProcessHolder final : public IAppServer {
   public:
    // The name must match the one RegisterInProcess lists in VELORA_INPROC_SERVERS.
    TInProcessHolder() : FServer("VNmPidunBD.VNmPidun", CurrentConnectionSettings()) {}
    void SignIn(const std::string& pStUser, const std::string& pStPassword) override {
      FServer.Server().SignIn(pStUser, pStPassword);
    }
    // The default for pRequest applies only to calls made on this type; a call through IAppServer
    // takes the default declared there.
    std::string GetPacket(std::string_view pStProvider, std::string_view pStCommandText,
                          const std::vector<TProviderParam>& pParams,
                          const TPacketRequest& pRequest = {}) override {
      return FServer.Server().GetPacket(pStProvider, pStCommandText, pParams, pRequest);
    }

   private:
    // pArgs goes on by reference because methods answer through it: callers read results from
    // elements such as login[1] and login[2].
    Variant DoInvoke(std::string_view pStMethod, std::vector<Variant>& pArgs,
                     TCallLength pLength) override {
      return FServer.Server().Invoke(pStMethod, pArgs, pLength);
    }

    TInProcessServer FServer;
  };

  // The in-process library's registry entry and its embedded server's settings file.
  void RegisterInProcess() {
    const std::filesystem::path ini = FFolder.Path() / "vnmpidun-server.ini";
    std::ofstream out(ini);
    const TDatabaseSettings& db = FSettings.Database;
    out << "[Database]\nDriver=" << db.DriverName << "\n";
    // Only the setting that is filled in gets written, since one backend is named by its database
    // file and the other by a connection string.
    if (!db.Database.empty()) out << "Database=" << db.Database << "\n";
    if (!db.ConnInfo.empty()) out << "ConnInfo=" << db.ConnInfo << "\n";
    // The embedded server gets the fixture's limit, so the wrong-password check meets the same
    // lock on each route.
    out << "[Server]\nMaxFailedSignIns=" << FSettings.MaxFailedSignIns << "\n";
    if (!FSettings.ReadOnlyRole.empty()) out << "ReadOnlyRole=" << FSettings.ReadOnlyRole << "\n";
    // Closing flushes the text before the environment points to the file.
    out.close();
    FConfigEnv = std::make_unique<testing::TScopedEnv>("VELORA_SERVER_CONFIG", ini.c_str());
    const std::string entry = std::string("VNmPidunBD.VNmPidun=") + VELORA_INPROC_LIBRARY;
    FRegistryEnv = std::make_unique<testing::TScopedEnv>("VELORA_INPROC_SERVERS", entry.c_str());
  }

  void SetUp() override {
    TServerTest::SetUp();
    // A skip in the base SetUp returns only from that method, so without this check the code below
    // would still start an endpoint for a skipped test.
    if (IsSkipped()) return;
    FAccess = static_cast<TAccess>(FAccessIndex);
    // The forwarding mode passes both conditions: it needs the library to load and an endpoint to
    // forward to.
    if (FAccess != TAccess::InProcess) StartEndpoint();
    if (FAccess != TAccess::Remote) RegisterInProcess();
  }
  void TearDown() override {
    // The endpoint was built on the fixture's Host(), so it goes before the base tears down; the
    // variables then go in reverse order of their creation.
    FEndpoint.reset();
    FRegistryEnv.reset();
    FConfigEnv.reset();
    TServerTest::TearDown();
  }

  // A client signed in as ADMIN; in the forwarding mode Set_Appserver has sent it on to the
  // endpoint first.
  std::unique_ptr<IAppServer> SignedIn() {
    std::unique_ptr<IAppServer> client = NewClient();
    // Signing in comes before Set_Appserver and is not repeated, so when forwarding, the later
    // calls also check that the sign-in carries over to the endpoint.
    client->SignIn("ADMIN", testing::kAdminPassword);
    if (FAccess == TAccess::InProcessForwarding) {
      std::vector<Variant> args = {Variant("NET"), Variant(FAddress)};
      client->Invoke("Set_Appserver", args);
    }
    return client;
  }

  static Variant Request(std::vector<Variant> pItems) {
    return Variant::ArrayOf(std::move(pItems));
  }

  // Needs a signed-in client and the row from InsertRun. Most methods here take a request array,
  // an output array and a message, and return 0 when done or 1 when refused, with the reason in
  // the message. The steps depend on each other: Progreso must read run 77 before EjecutarSQL
  // deletes it, and DtsPGnRgpro must come after that.
  void EveryMethodAndProvider(IAppServer& pServer, int16_t pSmCompany) {
    std::vector<Variant> none;
    EXPECT_EQ(pServer.Invoke("BuscarFechaServidor", none).Type(), TVarType::Date);

    std::vector<Variant> login = {
        Request({Variant("VELORA"), Variant("ADMIN"), Variant(testing::kAdminPassword),
                 Variant("A"), Variant(int32_t{pSmCompany}), Variant("VNmPidun"),
                 Variant("127.0.0.1"), Variant("NET"), Variant("N")}),
        Variant::ArrayOf({}), Variant(std::string())};
    EXPECT_EQ(pServer.Invoke("ProgramLogin", login).AsInteger(), 0) << login[2].AsString();
    EXPECT_EQ(login[1][0].AsString(), "ADMIN");
    // The packet comes back without the password, whatever the way to the server.
    EXPECT_EQ(login[0][2].AsString(), "");
    // The request is built anew because the first call blanked its password; only the program name
    // differs, so the refusal can come from nothing else.
    login[0] = Request({Variant("VELORA"), Variant("ADMIN"), Variant(testing::kAdminPassword),
                        Variant("A"), Variant(int32_t{pSmCompany}), Variant("VFalta"),
                        Variant("127.0.0.1"), Variant("NET"), Variant("N")});
    // The method name is in lower case here and mixed case above; both must reach the same method.
    EXPECT_EQ(pServer.Invoke("programlogin", login).AsInteger(), 1);
    EXPECT_THAT(login[2].AsString(), HasSubstr("no existe en GN_PROGR"));

    std::vector<Variant> progress = {Request({Variant(int32_t{pSmCompany}), Variant(int32_t{77}),
                                              Variant("VNMPIDUN"), Variant("ADMIN")}),
                                     Variant::ArrayOf({}), Variant(std::string())};
    EXPECT_EQ(pServer.Invoke("Progreso", progress).AsInteger(), 0);
    // InsertRun wrote these two values: 5 in NRO_REGI and 20 in NUM_RGPR.
    EXPECT_EQ(progress[1][2].AsInteger(), 5);
    EXPECT_EQ(progress[1][3].AsInteger(), 20);

    std::vector<Variant> cleanup = {
        Request(
            {Variant(
                 " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = "
                 ":PIN_RMT_IPRO) AND        (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        "
                 "(UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) "),
             Variant(pSmCompany), Variant(int32_t{77}), Variant("ADMIN"), Variant("VNMPIDUN")}),
        Variant::ArrayOf({}), Variant(std::string())};
    EXPECT_EQ(pServer.Invoke("EjecutarSQL", cleanup).AsInteger(), 0) << cleanup[2].AsString();
    // Counted in the database itself, so a return of 0 without a real delete would fail here.
    EXPECT_EQ(Count("GN_RGPRO"), 0);
    // The values are those of the accepted statement, so only the text can cause the refusal.
    cleanup[0] = Request({Variant("DELETE FROM BI_EMPLE"), Variant(pSmCompany),
                          Variant(int32_t{77}), Variant("ADMIN"), Variant("VNMPIDUN")});
    EXPECT_EQ(pServer.Invoke("EjecutarSQL", cleanup).AsInteger(), 1);
    EXPECT_THAT(cleanup[2].AsString(), HasSubstr("no está admitida"));

    std::vector<Variant> divipol = {Request({Variant(int16_t{-5}), Variant::Null()}),
                                    Variant::ArrayOf({}), Variant(std::string())};
    // A code that is not found is no error: the call returns 0 and says so in the first of four
    // elements.
    EXPECT_EQ(pServer.Invoke("DiviPol", divipol).AsInteger(), 0);
    // An ASSERT, because the next lines index into the array.
    ASSERT_EQ(divipol[1].ArrayLength(), 4u);
    EXPECT_EQ(divipol[1][0].AsString(), "NO EXISTE");
    EXPECT_EQ(divipol[1][1].AsString(), "");

    std::vector<Variant> set = {Variant("NET"), Variant("(local)")};
    // Left out when forwarding, so that the address given by SignedIn stays in force for the calls
    // below.
    if (FAccess != TAccess::InProcessForwarding) pServer.Invoke("Set_Appserver", set);

    // A packet that is no run is refused with the reason, and nothing runs.
    std::vector<Variant> run = {Request({}), Variant::ArrayOf({}), Variant(std::string())};
    EXPECT_EQ(pServer.Invoke("procesar", run).AsInteger(), 1);
    EXPECT_EQ(run[2].AsString(), "Error en procesar: el paquete de entrada debe tener 4 elementos");

    TClientDataSet cds;
    cds.LoadFromXml(pServer.GetPacket("DtsPNmPidun", testing::kEmployeeStatement, {}));
    // Expected counts come from the database, not from fixed numbers; each load must replace the
    // rows of the one before, as the same dataset is used throughout.
    EXPECT_EQ(cds.RecordCount(), CompanyCount("BI_EMPLE", pSmCompany));
    cds.LoadFromXml(pServer.GetPacket("DtsPContr", testing::kContractStatement, {}));
    EXPECT_EQ(cds.RecordCount(), CompanyCount("NM_CONTR", pSmCompany));
    cds.LoadFromXml(pServer.GetPacket("DtsPTemporal", "select * from gn_paise\n", {}));
    EXPECT_EQ(cds.RecordCount(), Count("GN_PAISE"));
    cds.LoadFromXml(pServer.GetPacket("DtsPGnRgpro", "",
                                      {{"PSM_COD_EMPR", ftSmallint, Variant(pSmCompany)},
                                       {"PIN_RMT_IPRO", ftInteger, Variant(int32_t{77})},
                                       {"PST_COD_PROG", ftString, Variant::Null()},
                                       {"PST_COD_USUA", ftString, Variant::Null()}}));
    // Empty because EjecutarSQL has deleted run 77 above.
    EXPECT_EQ(cds.RecordCount(), 0);
    cds.LoadFromXml(pServer.GetPacket("DtsPGnDloge", "",
                                      {{"PSM_COD_EMPR", ftSmallint, Variant(pSmCompany)},
                                       {"PIN_RMT_LOGP", ftInteger, Variant(int32_t{77})},
                                       {"PST_COD_PROG", ftString, Variant::Null()}}));
    EXPECT_EQ(cds.RecordCount(), 0);
    // This provider runs text sent by the client, yet a DELETE must be refused with an exception.
    EXPECT_THROW(pServer.GetPacket("DtsPTemporal", "DELETE FROM BI_EMPLE", {}), EAppServerError);
  }

  // Writes run 77 straight to the database, not through the client under test.
  void InsertRun(int16_t pSmCompany) {
    Db().ExecSQL(
        "INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, NRO_REGI, COD_USUA, COD_PROG, NUM_RGPR)"
        " VALUES (77, " +
        std::to_string(pSmCompany) + ", 5, 'ADMIN', 'VNMPIDUN', 20)");
  }

  void UnsignedCallsAndWrongPasswords() {
    InsertRun(AdminCompany());
    // Taken after InsertRun, so the run's row is part of the state that must not change.
    const auto before = Checksums();
    auto client = NewClient();
    std::vector<Variant> none;
    // A try block instead of EXPECT_THROW, because the error code is checked as well.
    try {
      client->Invoke("buscarfechaservidor", none);
      ADD_FAILURE() << "unsigned call answered";
    } catch (const EAppServerError& e) {
      EXPECT_EQ(e.Code(), kErrNotSignedIn);
    }
    EXPECT_THROW(client->GetPacket("DtsPNmPidun", "SELECT * FROM BI_EMPLE", {}), EAppServerError);
    try {
      client->SignIn("ADMIN", "mala");
      ADD_FAILURE() << "wrong password signed in";
    } catch (const EAppServerError& e) {
      EXPECT_EQ(e.Code(), kErrSignInRefused);
    }
    // The failed sign-in must leave the client as unsigned as before.
    EXPECT_THROW(client->GetPacket("DtsPTemporal", "SELECT * FROM BI_EMPLE", {}), EAppServerError);
    // With the attempt above this makes three wrong passwords, after which even the right one is
    // refused.
    for (int i = 0; i < 2; ++i) EXPECT_THROW(client->SignIn("ADMIN", "mala"), EAppServerError);
    EXPECT_THAT([&] { client->SignIn("ADMIN", testing::kAdminPassword); },
                ::testing::ThrowsMessage<EAppServerError>(HasSubstr("usuario bloqueado")));
    // The lock is the only change; undone, every table is as it was.
    Db().ExecSQL("UPDATE VS_USUAR SET NRO_FALL = 0, FEC_BLOQ = NULL");
    EXPECT_EQ(Checksums(), before);
  }

  // Shared by the suites, but each SetUp writes it before the base reads it, so no mode carries
  // over from an earlier test.
  static int FAccessIndex;
  TAccess FAccess = TAccess::Remote;
  // Declared before FConfigEnv and so destroyed after it: the settings file outlives the variable
  // that names it.
  testing::TTempFolder FFolder{"velora-srv"};
  // Stays null in the InProcess mode, where FAddress stays empty too.
  std::unique_ptr<TRpcEndpoint> FEndpoint;
  std::string FAddress;
  std::unique_ptr<testing::TScopedEnv> FConfigEnv;
  std::unique_ptr<testing::TScopedEnv> FRegistryEnv;
};
int ServerTransport::FAccessIndex = 0;

// The access mode rides on the backend parameter's suite: one suite per mode.
#define VELORA_TRANSPORT_SUITE(Name, Mode)   \
  class Name : public ServerTransport {      \
   protected:                                \
    void SetUp() override {                  \
      FAccessIndex = static_cast<int>(Mode); \
      ServerTransport::SetUp();              \
    }                                        \
  };

VELORA_TRANSPORT_SUITE(ServerOverRpc, TAccess::Remote)
VELORA_TRANSPORT_SUITE(ServerInProcess, TAccess::InProcess)
VELORA_TRANSPORT_SUITE(ServerInProcessForwarding, TAccess::InProcessForwarding)

TEST_P(ServerOverRpc, EveryMethodAndProviderAnswers) {
  InsertRun(AdminCompany());
  auto client = SignedIn();
  EveryMethodAndProvider(*client, AdminCompany());
}
TEST_P(ServerOverRpc, UnsignedCallsAndWrongPasswordsAreRefusedAndChangeNothing) {
  UnsignedCallsAndWrongPasswords();
}
VELORA_INSTANTIATE_BACKENDS(ServerOverRpc);

TEST_P(ServerInProcess, EveryMethodAndProviderAnswers) {
  InsertRun(AdminCompany());
  auto client = SignedIn();
  EveryMethodAndProvider(*client, AdminCompany());
}
TEST_P(ServerInProcess, UnsignedCallsAndWrongPasswordsAreRefusedAndChangeNothing) {
  UnsignedCallsAndWrongPasswords();
}
VELORA_INSTANTIATE_BACKENDS(ServerInProcess);

TEST_P(ServerInProcessForwarding, EveryMethodAndProviderAnswers) {
  InsertRun(AdminCompany());
  auto client = SignedIn();
  EveryMethodAndProvider(*client, AdminCompany());
}
// The client is never given the endpoint's address here, so these refusals come from the
// in-process side.
TEST_P(ServerInProcessForwarding, UnsignedCallsAndWrongPasswordsAreRefusedAndChangeNothing) {
  UnsignedCallsAndWrongPasswords();
}
VELORA_INSTANTIATE_BACKENDS(ServerInProcessForwarding);

TEST_P(ServerOverRpc, AnExpiredSessionIsRefused) {
  auto client = SignedIn();
  std::vector<Variant> none;
  EXPECT_NO_THROW(client->Invoke("buscarfechaservidor", none));
  // Dates count in days, so seconds are divided by 86400: with an idle limit of 1800 s, 1810 /
  // 86400 moves the clock about 0.021 days on, ten seconds past the limit.
  const TDateTime later(Now().Value() + (FSettings.SessionIdleSeconds + 10) / 86400.0);
  // The endpoint runs in this process, so replacing the clock here changes the time it sees.
  const TScopedClock clock([later] { return later; });
  try {
    client->Invoke("buscarfechaservidor", none);
    ADD_FAILURE() << "expired session answered";
  } catch (const EAppServerError& e) {
    EXPECT_EQ(e.Code(), kErrNotSignedIn);
  }
}

TEST_P(ServerInProcessForwarding, WithoutADatabaseOfItsOwnItWaitsForTheRemoteServer) {
  // Hides the settings file named by RegisterInProcess; both entries must be in place before the
  // client is made.
  const testing::TScopedEnv noConfig("VELORA_SERVER_CONFIG", nullptr);
  const testing::TScopedEnv noDriver("VELORA_DB_DRIVER", nullptr);
  auto client = NewClient();
  // Must not throw although no server can check the password yet; the next call is the one that
  // fails.
  client->SignIn("ADMIN", testing::kAdminPassword);
  std::vector<Variant> none;
  try {
    client->Invoke("buscarfechaservidor", none);
    ADD_FAILURE() << "answered without a side";
  } catch (const EAppServerError& e) {
    EXPECT_EQ(e.Code(), kErrNotSignedIn);
  }
  std::vector<Variant> set = {Variant("NET"), Variant(FAddress)};
  client->Invoke("Set_Appserver", set);
  // Succeeds without a second SignIn, so the credentials given earlier were used for the endpoint.
  EXPECT_EQ(client->Invoke("buscarfechaservidor", none).Type(), TVarType::Date);
}

}  // namespace
}  // namespace velora
