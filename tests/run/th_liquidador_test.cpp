// The worker thread of a run against the reference server, in process (.NET identity) and over
// JSON-RPC (DCOM identity), on SQLite and PostgreSQL, integrating into an embedded business
// store of the test's own.
#include <gtest/gtest.h>
#include <velora/framework/session.h>
#include <velora/platform/guid.h>
#include <velora/run/th_liquidador.h>

#include <memory>
#include <string>
#include <tuple>

#include "tests/support/scoped_env.h"
#include "tests/support/suite_server.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using testing::TBackend;
using testing::TSuiteServer;
using TAccess = TSuiteServer::TAccess;

// The module's employee statement with a condition for company 1, the company that SetUp puts in
// the session. Packet sends it unless a test gives another statement.
constexpr const char* kEmployees =
    "SELECT COD_EMPL,NOM_EMPL,APE_EMPL,\r\nTEL_MOVI,BOX_MAIL,TIP_DOCU,\r\nPAI_RESI,DTO_RESI,"
    "MPI_RESI,\r\nNAC_IONA,DIR_RESI\r\nFROM BI_EMPLE\r\nWHERE COD_EMPR = 1";

// GoogleTest builds a new fixture for each test, so each starts with its own server and an empty
// folder for the store. Employees created by one test are not found by the next.
class ThLiquidadorTest : public ::testing::TestWithParam<std::tuple<TBackend, TAccess>> {
 protected:
  // The probe connection is configured only to read the server's identity from it. The thread is
  // given no connection, so what it needs goes into the global session, and a test that wants
  // another value changes it after SetUp and before Run.
  void SetUp() override {
    FServer = std::make_unique<TSuiteServer>(std::get<0>(GetParam()), "thliq",
                                             testing::SmallDemo(25));
    if (!FServer->Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
    SDCOMConnection probe;
    FServer->Configure(probe, std::get<1>(GetParam()));
    TSession& session = Session();
    const bool remote = std::get<1>(GetParam()) == TAccess::Remote;
    session.gStProtocolo = remote ? "DCOM" : "NET";
    session.gStParSrv = probe.ComputerName();
    // In process the GUID and name stay empty and only the .NET identity below is filled; remote
    // access has both.
    session.gStServerGUID = remote ? probe.ServerGUID() : "";
    session.gStServerName = remote ? probe.ServerName() : "";
    session.gStServerGUIDNet = probe.ServerGUID2();
    session.gStServerNameNet = probe.ServerName2();
    session.gStPublicKeyToken = probe.PublicKeyToken();
    session.gStAliasCnx = "VELORA";
    session.gStTipoUsuario = "A";
    session.gStCodiEmpr = "1";
    session.gStNombProg = "VNmPidun";
    session.gStDirIP = "127.0.0.1";
    // The same number stands in Packet and in the Progreso request, so all three must change
    // together.
    session.gInSessionID = 4711;
  }

  // Elements by position: type, session, run GUID, statement. The GUID is new on every call, so
  // two runs in one test never share it.
  Variant Packet(int32_t pInType = 0, const std::string& pStSql = kEmployees) {
    return Variant::ArrayOf(
        {Variant(pInType), Variant(int32_t{4711}), Variant(CreateGuidText()), Variant(pStSql)});
  }

  // Runs a thread to its end, as the run launch does.
  std::unique_ptr<TThLiquidador> Run(const Variant& pPacket) {
    auto thread = std::make_unique<TThLiquidador>(true);
    thread->SetDataIn(pPacket);
    thread->Start();
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value. A timeout is
    // reported and the thread is still returned.
    EXPECT_TRUE(thread->WaitFor(std::chrono::seconds(120)));
    return thread;
  }

  // Declared before FStore, whose initialiser takes its path. Members are destroyed in reverse, so
  // the server goes first and the folder last.
  testing::TTempFolder FFolder{"velora-thliq"};
  testing::TScopedEnv FStore{"VELORA_BS_DATABASE", (FFolder.Path() / "negocio.db").c_str()};
  testing::TScopedEnv FTarget{"VELORA_BS_TARGET", "embedded"};
  std::unique_ptr<TSuiteServer> FServer;
};

TEST_P(ThLiquidadorTest, ARunIntegratesEveryoneOnceAndTheNextFindsThemAll) {
  auto first = Run(Packet());
  // Checked together with Resultado because a refused login also gives Resultado 0; only an empty
  // Error tells the two apart.
  EXPECT_EQ(first->Error(), "");
  EXPECT_EQ(first->Resultado(), 0);
  ASSERT_TRUE(first->DataOut().IsArray());
  const std::string log = first->DataOut()[0].AsString();
  EXPECT_NE(log.find(": 25 registros, 25 creados, 0 ya existentes, 0 con errores"),
            std::string::npos)
      << log;
  EXPECT_EQ(first->DataOut()[5].AsString(), "succeeded");

  // The totals the run launch reads back: the registry row, and the run's own counts.
  SDCOMConnection cnx;
  FServer->Configure(cnx, std::get<1>(GetParam()));
  Variant request = Variant::ArrayOf({Variant(int32_t{1}), Variant(int32_t{4711}),
                                      Variant("VNmPidun"), Variant("ADMIN")});
  Variant answer;
  Variant text(std::string{});
  EXPECT_EQ(cnx.AppServer().Call("Progreso", request, answer, text).AsInteger(), 0)
      << text.AsString();
  // An ASSERT, as elements up to index 11 are read below.
  ASSERT_EQ(answer.ArrayLength(), 12u);
  EXPECT_EQ(answer[2].AsInteger(), 25);
  EXPECT_EQ(answer[3].AsInteger(), 25);
  EXPECT_EQ(answer[8].AsInteger(), 25);
  EXPECT_EQ(answer[9].AsInteger(), 0);
  EXPECT_EQ(answer[11].AsString(), "succeeded");

  // Same store but a new GUID: the 25 employees created by the first run now count as existing,
  // and none is created again.
  auto second = Run(Packet());
  EXPECT_EQ(second->Resultado(), 0);
  EXPECT_NE(second->DataOut()[0].AsString().find("0 creados, 25 ya existentes"), std::string::npos)
      << second->DataOut()[0].AsString();
}

TEST_P(ThLiquidadorTest, ARefusedLoginStopsBeforeTheIntegration) {
  Session().gStPassUsua = "no-es-la-clave";
  auto thread = Run(Packet());
  EXPECT_EQ(thread->Resultado(), 0);
  // No result array at all, whereas a run that reached the integration fills it even when its rows
  // fail.
  EXPECT_TRUE(thread->DataOut().IsEmpty());
  EXPECT_EQ(thread->Error().rfind(std::string(TThLiquidador::kErrorPrefix), 0), 0u)
      << thread->Error();
  EXPECT_NE(thread->Error().find("Error al iniciar sesión"), std::string::npos) << thread->Error();
}

TEST_P(ThLiquidadorTest, ACompanyThatIsNoIntegerFailsWithTheConversionMessage) {
  Session().gStCodiEmpr = "uno";
  auto thread = Run(Packet());
  EXPECT_EQ(thread->Resultado(), 0);
  EXPECT_EQ(thread->Error().rfind(std::string(TThLiquidador::kErrorPrefix), 0), 0u);
  EXPECT_NE(thread->Error().find("uno"), std::string::npos) << thread->Error();
}

TEST_P(ThLiquidadorTest, RowsThatFailGiveTheirCodeAndTheMessage) {
  // Employees without a contract number cannot be created as employees.
  auto thread = Run(Packet(1, kEmployees));
  // With type 1 the statement would need a contract number, which kEmployees does not select, so
  // all 25 rows fail. Resultado is then 1, and element 4 of the result holds the number of
  // failures.
  EXPECT_EQ(thread->Resultado(), 1);
  EXPECT_NE(thread->Error().find("25 de 25 registros no se pudieron integrar"), std::string::npos)
      << thread->Error();
  EXPECT_EQ(thread->DataOut()[4].AsInteger(), 25);
}

TEST_P(ThLiquidadorTest, AStatementThatIsNoQueryIsRefusedAndNothingRuns) {
  auto thread = Run(Packet(0, "DELETE FROM BI_EMPLE"));
  // A refused statement has its own code, 3, apart from the 1 of failed rows and the 0 of a
  // refused login.
  EXPECT_EQ(thread->Resultado(), 3);
  EXPECT_NE(thread->Error().find("Error en procesar: "), std::string::npos) << thread->Error();
}

// Only "DCOM" exactly is DCOM: the in-process server (the .NET identity, no computer name) is
// reached with "dcom" too, and "DCOM" goes to the computer name, which it lacks here.
TEST_P(ThLiquidadorTest, OnlyUpperCaseDcomIsDcom) {
  if (std::get<1>(GetParam()) != TAccess::InProcess) GTEST_SKIP() << "needs the .NET identity";
  // The three runs share one store: the first creates the employees and the others find them,
  // which is no error either.
  for (const char* protocol : {"dcom", "Dcom", "NET"}) {
    Session().gStProtocolo = protocol;
    auto thread = Run(Packet());
    EXPECT_EQ(thread->Error(), "") << protocol;
    EXPECT_EQ(thread->Resultado(), 0) << protocol;
  }
  Session().gStProtocolo = "DCOM";
  auto thread = Run(Packet());
  EXPECT_NE(thread->Error().find("no se ha indicado el equipo del servidor"), std::string::npos)
      << thread->Error();
}

VELORA_INSTANTIATE_SERVERS(Servers, ThLiquidadorTest);

}  // namespace
}  // namespace velora
