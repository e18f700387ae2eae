/*
 * Opens connections to application servers and checks what the caller gets back from calls and
 * failures. Two kinds of identity appear: one with a public key token, resolved to a library in
 * this process through an environment variable, and one with a computer name, reached at a network
 * address. Opening also signs in with the user and password of the global session, so the fixture
 * fills that session before a test and restores it afterwards.
 */
#include <velora/framework/sdcom_connection.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <velora/framework/session.h>
#include "tests/support/scoped_env.h"

namespace velora {
namespace {

using testing::TScopedEnv;

// A connection configured for the .NET identity whose ProgID is the test server library.
class SDCOMConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session is global to the process, so it is saved whole here and put back in TearDown;
    // tests may change its password freely in between.
    FSaved = Session();
    Session().gStCodiUsua = "ADMIN";
    Session().gStPassUsua = "clave-prueba";
  }
  void TearDown() override { Session() = FSaved; }

  static void NetIdentity(SDCOMConnection& pCnx) {
    pCnx.WriteServerGUID("{A47C0E92-5B3D-4E16-8F2A-9D61B3C8E0F5}");
    pCnx.WriteServerName("VeloraTest.Server");
    pCnx.SetServerGUID("{A47C0E92-5B3D-4E16-8F2A-9D61B3C8E0F5}");
    pCnx.SetServerName("VeloraTest.Server");
    pCnx.SetPublicKeyToken("a1f07b93c25e6d48");
  }

  // Must stay declared before FRegistry: members are initialised in declaration order, and
  // FRegistry's initialiser reads this string through c_str().
  const std::string FEntry = std::string("VeloraTest.Server=") + VELORA_TEST_SERVER_LIBRARY;
  const TScopedEnv FRegistry{"VELORA_INPROC_SERVERS", FEntry.c_str()};
  TSession FSaved;
};

TEST_F(SDCOMConnectionTest, NetIdentityReachesTheInProcessServerSignedIn) {
  SDCOMConnection cnx;
  NetIdentity(cnx);
  EXPECT_TRUE(cnx.IsNetIdentity());
  EXPECT_FALSE(cnx.Connected());
  cnx.Open();
  EXPECT_TRUE(cnx.Connected());
  // By-reference arguments come back; the method name matches without regard to case.
  Variant packet = Variant::ArrayOf({"alias", int32_t(1)});
  Variant answer = Variant::ArrayOf({});
  Variant message = std::string();
  // The server copies argument 0 into argument 1 and the method name into argument 2, then answers
  // the argument count, 3. The name comes back as "eCHO", the spelling of the caller.
  const Variant result = cnx.AppServer().Call("eCHO", packet, answer, message);
  EXPECT_EQ(result.AsInteger(), 3);
  ASSERT_TRUE(answer.IsArray());
  EXPECT_EQ(answer[0].AsString(), "alias");
  EXPECT_EQ(message.AsString(), "eCHO");
  EXPECT_EQ(cnx.AppServer().Call("Echo").AsInteger(), 0);
  cnx.Close();
  EXPECT_FALSE(cnx.Connected());
}

// The caller says how long its call may take; the server is told with every call.
TEST_F(SDCOMConnectionTest, TheCallLengthOfTheCallerReachesTheServer) {
  SDCOMConnection cnx;
  NetIdentity(cnx);
  // No Open is needed first, because AppServer connects a closed connection.
  EXPECT_EQ(cnx.AppServer().Call("CallLength").AsString(), "Ordinary");
  EXPECT_EQ(cnx.AppServer(TCallLength::Long).Call("CallLength").AsString(), "Long");
  std::vector<Variant> none;
  EXPECT_EQ(cnx.Server().Invoke("CallLength", none, TCallLength::Long).AsString(), "Long");
}

TEST_F(SDCOMConnectionTest, AppServerConnectsAClosedConnection) {
  SDCOMConnection cnx;
  NetIdentity(cnx);
  Variant value = int32_t(5);
  Variant copy;
  cnx.AppServer().Call("Echo", value, copy);
  EXPECT_TRUE(cnx.Connected());
  EXPECT_EQ(copy.AsInteger(), 5);
}

TEST_F(SDCOMConnectionTest, FailedCallLeavesTheArgumentsAsTheyWere) {
  SDCOMConnection cnx;
  NetIdentity(cnx);
  Variant value = "antes";
  // The server has no method of this name, so it throws. The error concerns this call alone and
  // the connection stays open.
  EXPECT_THROW(cnx.AppServer().Call("procesar", value), EAppServerError);
  EXPECT_EQ(value.AsString(), "antes");
  EXPECT_TRUE(cnx.Connected());
}

TEST_F(SDCOMConnectionTest, ChangingTheIdentityCloses) {
  SDCOMConnection cnx;
  NetIdentity(cnx);
  cnx.Open();
  // Assigning the token it already has is enough to close the connection; the value need not
  // differ.
  cnx.SetPublicKeyToken("a1f07b93c25e6d48");
  EXPECT_FALSE(cnx.Connected());
  cnx.SetConnected(true);
  EXPECT_TRUE(cnx.Connected());
  cnx.SetConnected(false);
  EXPECT_FALSE(cnx.Connected());
}

TEST_F(SDCOMConnectionTest, RefusedConnections) {
  // Each case must fail in Open with its exact code and message and leave the connection closed.
  // The refused net identities start from NetIdentity and then change one property.
  const struct {
    const char* Case;
    std::function<void(SDCOMConnection&)> Configure;
    std::string Password;
    int Code;
    std::string Message;
  } cases[] = {
      {"wrong password", NetIdentity, "otra", kErrSignInRefused, "usuario bloqueado"},
      {"net identity without token",
       [](SDCOMConnection& pCnx) {
         NetIdentity(pCnx);
         pCnx.SetPublicKeyToken("");
       },
       "clave-prueba", kErrServer,
       "Error al conectar con el servidor de aplicaciones: la identidad .NET está incompleta"},
      {"net identity with a computer",
       [](SDCOMConnection& pCnx) {
         NetIdentity(pCnx);
         pCnx.SetComputerName("servidor");
       },
       "clave-prueba", kErrServer,
       "Error al conectar con el servidor de aplicaciones: la identidad .NET no admite un "
       "nombre de equipo"},
      {"dcom without computer",
       [](SDCOMConnection& pCnx) {
         pCnx.WriteServerGUID("{6D2B9E14-3A7C-4F80-9B15-C4E2A7D0F361}");
         pCnx.WriteServerName("VNmPidun.VNmPidunDmr");
         // A name of blanks alone counts as no computer name.
         pCnx.SetComputerName("  ");
       },
       "clave-prueba", kErrServer,
       "Error al conectar con el servidor de aplicaciones: no se ha indicado el equipo del "
       "servidor"},
  };
  for (const auto& item : cases) {
    Session().gStPassUsua = item.Password;
    SDCOMConnection cnx;
    item.Configure(cnx);
    try {
      cnx.Open();
      // Reached only when Open returns without throwing, which is a failure for every case here.
      ADD_FAILURE() << item.Case;
    } catch (const EAppServerError& error) {
      EXPECT_EQ(error.Code(), item.Code) << item.Case;
      EXPECT_EQ(std::string(error.what()), item.Message) << item.Case;
    }
    EXPECT_FALSE(cnx.Connected()) << item.Case;
  }
}

// A loopback port that nothing listens on: bound, read, and closed again.
int ClosedLoopbackPort() {
  // The address is zero-initialised, so bind asks for port 0 and the system picks a free one;
  // getsockname then reads which one it was.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    ADD_FAILURE() << "no loopback socket";
  ::close(fd);
  // The port is stored in network byte order and has to be converted before it is printed into an
  // address.
  return ntohs(address.sin_port);
}

TEST_F(SDCOMConnectionTest, DcomIdentityToAnAddressWithoutServerIsUnreachable) {
  SDCOMConnection cnx;
  cnx.WriteServerGUID("{6D2B9E14-3A7C-4F80-9B15-C4E2A7D0F361}");
  cnx.WriteServerName("VNmPidun.VNmPidunDmr");
  cnx.SetComputerName("127.0.0.1:" + std::to_string(ClosedLoopbackPort()));
  EXPECT_FALSE(cnx.IsNetIdentity());
  // Expects the specific unreachable type, so callers can tell a server that does not answer from
  // one that refuses.
  EXPECT_THROW(cnx.Open(), EAppServerUnreachable);
  EXPECT_FALSE(cnx.Connected());
}

}  // namespace
}  // namespace velora
