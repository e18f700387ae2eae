/*
 * Checks how the values a host hands over at load time become session state. Params() builds a
 * valid set, EscribirSesion writes it into a session, and ComprobarSesion examines a set without
 * being given a session. The parameter string is split on the way, so the session ends up with
 * separate items and filter. The fixture puts the global session and the application's tag back
 * after each test.
 */
#include <gtest/gtest.h>
#include <velora/framework/application.h>
#include <velora/framework/session.h>
#include <velora/platform/exceptions.h>
#include <velora/plugin/host_session.h>

#include <string>
#include <vector>

namespace velora {
namespace {

// The constructor copies the global state before the test body runs and the destructor restores
// it, even when an assertion ended the body early. Without this, a company set by one test could
// reach the next.
class HostSession : public ::testing::Test {
 protected:
  HostSession() : FSaved(Session()), FSavedTag(Application().Tag()) {}
  ~HostSession() override {
    Session() = FSaved;
    Application().SetTag(FSavedTag);
  }

  static TLoadParams Params() {
    TLoadParams params;
    params.pReservado = 77;
    params.pStProtocolo = "NET";
    params.pStAliasCnx = "VELORA";
    params.pStParSrv = "servidor";
    params.pStParUsu = "ADMIN";
    params.pStParPas = "clave";
    params.pStParEmp = "3";
    // The quoted filter stands between two items, so the split must lift it out and still keep abc
    // and def in order.
    params.pStParHpv = "abc \"AND COD_EMPL = 5\" def";
    params.pStVersionFecha = "5.2;2024-01-31";
    return params;
  }

 private:
  TSession FSaved;
  int32_t FSavedTag;
};

TEST_F(HostSession, StoresTheHandedOverValuesAndTheServerIdentities) {
  TSession session;
  EscribirSesion(Params(), session);
  EXPECT_EQ(session.gStProtocolo, "NET");
  EXPECT_EQ(session.gStAliasCnx, "VELORA");
  EXPECT_EQ(session.gStParSrv, "servidor");
  EXPECT_EQ(session.gStParUsu, "ADMIN");
  EXPECT_EQ(session.gStParPas, "clave");
  EXPECT_EQ(session.gStParEmp, "3");
  EXPECT_EQ(session.gSlParams, (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(session.gStParHpv, "AND COD_EMPL = 5");
  // Params() holds none of these identities; the write itself supplies them.
  EXPECT_EQ(session.gStServerGUID, "{6D2B9E14-3A7C-4F80-9B15-C4E2A7D0F361}");
  EXPECT_EQ(session.gStServerName, "VNmPidun.VNmPidunDmr");
  EXPECT_EQ(session.gStServerGUIDNet, "{A47C0E92-5B3D-4E16-8F2A-9D61B3C8E0F5}");
  EXPECT_EQ(session.gStServerNameNet, "VNmPidunBD.VNmPidun");
  EXPECT_EQ(session.gStPublicKeyToken, "a1f07b93c25e6d48");
  EXPECT_EQ(session.gStVersionCliente, "5.2");
  EXPECT_EQ(session.gStFechaCliente, "2024-01-31");
}

TEST_F(HostSession, TakesTheHandedOverUserAndCompanyAsTheSignedInOnes) {
  TSession session;
  EscribirSesion(Params(), session);
  EXPECT_EQ(session.gStCodiUsua, "ADMIN");
  EXPECT_EQ(session.gStPassUsua, "clave");
  EXPECT_EQ(session.gStCodiEmpr, "3");
  // The company arrives as the text "3" and is read back here as a number, without naming the
  // local session.
  EXPECT_EQ(CurrentCompany(), 3);
  EXPECT_NE(session.gInSessionID, 0);

  // A session identifier of the host's is kept.
  TSession given;
  given.gInSessionID = 4242;
  EscribirSesion(Params(), given);
  EXPECT_EQ(given.gInSessionID, 4242);
}

TEST_F(HostSession, ABlankParameterStringLeavesTheParametersAsTheyWere) {
  TSession session;
  session.gSlParams = {"de antes"};
  TLoadParams params = Params();
  // Blanks alone are stored as they came and are not split; a split would have replaced the old
  // item.
  params.pStParHpv = " \t ";
  EscribirSesion(params, session);
  EXPECT_EQ(session.gStParHpv, " \t ");
  EXPECT_EQ(session.gSlParams, std::vector<std::string>{"de antes"});
}

TEST_F(HostSession, RefusesBeforeWritingAnything) {
  const struct {
    const char* Name;
    std::string Hpv;
    std::string Company;
    const char* Message;
  } cases[] = {
      {"too long", std::string(32768, 'x'), "1",
       "Error SepararParametros: la cadena de parámetros tiene 32768 caracteres; el máximo es "
       "32767"},
      {"company not a number", "", "uno",
       "Error VelLoadDll: la empresa 'uno' no es un código de empresa válido"},
      {"company beyond 16 bits", "", "70000",
       "Error VelLoadDll: la empresa '70000' no es un código de empresa válido"},
  };
  // The company must fit a signed 16-bit number, at most 32767, so 70000 is refused just like a
  // word. The general Exception is caught, and the exact message tells the refusals apart.
  for (const auto& c : cases) {
    TLoadParams params = Params();
    params.pStParHpv = c.Hpv;
    params.pStParEmp = c.Company;
    try {
      ComprobarSesion(params);
      ADD_FAILURE() << c.Name << ": taken";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.Message) << c.Name;
    }
  }
}

}  // namespace
}  // namespace velora
