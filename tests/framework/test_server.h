#pragma once
// A connection to the test in-process server (support/test_in_process_server.cpp), signed in
// as its user, for the tests of the components that call a server.
//   TTestServerSession server;   // registry, session user and password set for the test
//   SDCOMConnection& cnx = server.Connection();

#include <string>

#include <velora/framework/sdcom_connection.h>
#include <velora/framework/session.h>
#include "tests/support/scoped_env.h"

namespace velora::testing {

class TTestServerSession {
 public:
  TTestServerSession() : FSaved(Session()) {
    Session().gStCodiUsua = "ADMIN";
    Session().gStPassUsua = "clave-prueba";
    FConnection.SetServerGUID("{A47C0E92-5B3D-4E16-8F2A-9D61B3C8E0F5}");
    FConnection.SetServerName("VeloraTest.Server");
    FConnection.SetPublicKeyToken("a1f07b93c25e6d48");
  }
  ~TTestServerSession() { Session() = FSaved; }
  TTestServerSession(const TTestServerSession&) = delete;
  TTestServerSession& operator=(const TTestServerSession&) = delete;

  SDCOMConnection& Connection() noexcept { return FConnection; }

 private:
  const std::string FEntry = std::string("VeloraTest.Server=") + VELORA_TEST_SERVER_LIBRARY;
  const TScopedEnv FRegistry{"VELORA_INPROC_SERVERS", FEntry.c_str()};
  TSession FSaved;
  SDCOMConnection FConnection;
};

}  // namespace velora::testing
