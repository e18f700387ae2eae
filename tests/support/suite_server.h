#pragma once
// The reference application server on a fresh demo database, for the tests and benchmarks of
// the module's services: the suite's tables with demo rows, the server's tables with the user
// ADMIN (every demo company), and a connection that reaches the server the way the module's do,
// either as the in-process library found by its ProgID (.NET identity) or over JSON-RPC to an
// endpoint on a free loopback port (DCOM identity). The session user is ADMIN while it lives.
//   TSuiteServer server(TBackend::Sqlite, "lookups", small);
//   SDCOMConnection cnx; server.Configure(cnx, TSuiteServer::TAccess::InProcess);
// Needs velora::server and VELORA_INPROC_LIBRARY (the path of libvelora_inproc.so).

#include <velora/data/schema/demo_data.h>
#include <velora/data/squery.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/framework/session.h>
#include <velora/rpc/rpc_endpoint.h>
#include <velora/server/server_host.h>
#include <velora/server/server_users.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/data/test_database.h"
#include "tests/support/environment_settings.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace velora::testing {

inline constexpr const char* kSuitePassword = "clave-de-la-suite-3b1";

// One company with pInEmployees employees and a few political divisions: enough for a run.
inline TDemoDataSize SmallDemo(int pInEmployees) {
  TDemoDataSize size;
  size.InCompanies = 1;
  size.InEmployees = pInEmployees;
  size.InMunicipalities = 40;
  size.InLocalities = 60;
  return size;
}

// The texts of the error log's rows of one session, as the error list reads them.
inline std::vector<std::string> LoggedErrors(SDatabase& pDb, int32_t pInSession) {
  SQuery query(&pDb);
  query.SQL().SetText("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = :PIN_RMT_LOGP");
  query.ParamByName("PIN_RMT_LOGP").SetAsInteger(pInSession);
  query.Open();
  std::vector<std::string> texts;
  for (; !query.Eof(); query.Next()) texts.push_back(query.Fields()[0].AsString());
  return texts;
}

class TSuiteServer {
 public:
  enum class TAccess { InProcess, Remote };

  TSuiteServer(TBackend pBackend, const std::string& pStName, const TDemoDataSize& pSize)
      : FDatabase(pBackend, pStName), FSavedSession(Session()) {
    if (!FDatabase.Available()) return;
    FillDemoData(FDatabase.Db(), pSize);
    CreateServerSchema(FDatabase.Db());
    SQuery companies(&FDatabase.Db());
    companies.SQL().SetText("SELECT COD_EMPR FROM GN_EMPRE ORDER BY COD_EMPR");
    companies.Open();
    TServerUser user{"ADMIN", "A", {}};
    for (; !companies.Eof(); companies.Next())
      user.Companies.push_back(companies.Fields()[0].AsSmallInt());
    FCompanies = user.Companies;
    SaveServerUser(FDatabase.Db(), user, kSuitePassword);
    Session().gStCodiUsua = "ADMIN";
    Session().gStPassUsua = kSuitePassword;

    const TDatabaseSettings settings = FDatabase.Settings();
    const std::filesystem::path ini = FFolder.Path() / "vnmpidun-server.ini";
    std::ofstream out(ini);
    out << "[Database]\nDriver=" << settings.DriverName << "\n";
    if (!settings.Database.empty()) out << "Database=" << settings.Database << "\n";
    if (!settings.ConnInfo.empty()) out << "ConnInfo=" << settings.ConnInfo << "\n";
    out.close();
    FConfig = std::make_unique<TScopedEnv>("VELORA_SERVER_CONFIG", ini.c_str());
    const std::string entry = std::string("VNmPidunBD.VNmPidun=") + VELORA_INPROC_LIBRARY;
    FRegistry = std::make_unique<TScopedEnv>("VELORA_INPROC_SERVERS", entry.c_str());
  }
  ~TSuiteServer() {
    FEndpoint.reset();
    FHost.reset();
    Session() = FSavedSession;
  }
  TSuiteServer(const TSuiteServer&) = delete;
  TSuiteServer& operator=(const TSuiteServer&) = delete;

  bool Available() const noexcept { return FDatabase.Available(); }
  TTestDatabase& TestDb() noexcept { return FDatabase; }
  SDatabase& Db() { return FDatabase.Db(); }
  const std::vector<int16_t>& Companies() const noexcept { return FCompanies; }

  // The row limit of a packet (MaxRows) of both the in-process and the remote server; before
  // the first Configure of a remote connection.
  void LimitRows(int pInMaxRows) {
    FInMaxRows = pInMaxRows;
    std::ofstream out(FFolder.Path() / "vnmpidun-server.ini", std::ios::app);
    out << "[Server]\nMaxRows=" << pInMaxRows << "\n";
  }
  // The remote server's call log, a line per call.
  std::vector<std::string> LogLines() const {
    const std::lock_guard lock(FLogLock);
    return FLog;
  }

  // Points the connection at the server; it signs in when it connects.
  void Configure(SDCOMConnection& pConnection, TAccess pAccess) {
    if (pAccess == TAccess::InProcess) {
      pConnection.SetComputerName("");
      pConnection.SetServerGUID("{A47C0E92-5B3D-4E16-8F2A-9D61B3C8E0F5}");
      pConnection.SetServerName("VNmPidunBD.VNmPidun");
      pConnection.SetPublicKeyToken("a1f07b93c25e6d48");
      return;
    }
    if (!FEndpoint) {
      TServerSettings settings;
      settings.Database = FDatabase.Settings();
      settings.MaxRows = FInMaxRows;
      settings.BusinessSystem = EnvironmentBusinessSystem();
      FHost = std::make_unique<TServerHost>(settings, [this](const std::string& pStLine) {
        const std::lock_guard lock(FLogLock);
        FLog.push_back(pStLine);
      });
      TRpcEndpointSettings endpoint;
      endpoint.Http.Host = "127.0.0.1";
      endpoint.Http.Port = 0;
      FEndpoint = std::make_unique<TRpcEndpoint>(*FHost, endpoint);
    }
    pConnection.SetComputerName("127.0.0.1:" + std::to_string(FEndpoint->Port()));
    pConnection.WriteServerGUID("{6D2B9E14-3A7C-4F80-9B15-C4E2A7D0F361}");
    pConnection.WriteServerName("VNmPidun.VNmPidunDmr");
  }

 private:
  TTestDatabase FDatabase;
  TSession FSavedSession;
  TTempFolder FFolder{"velora-suite"};
  std::vector<int16_t> FCompanies;
  std::unique_ptr<TScopedEnv> FConfig;
  std::unique_ptr<TScopedEnv> FRegistry;
  std::unique_ptr<TServerHost> FHost;
  std::unique_ptr<TRpcEndpoint> FEndpoint;
  int FInMaxRows = TServerSettings{}.MaxRows;
  mutable std::mutex FLogLock;
  std::vector<std::string> FLog;
};

// Instantiates a suite whose parameter is (backend, access) for both backends and both ways
// of reaching the server; the cases are named "SQLITE_InProcess", "PG_Remote", ...
#define VELORA_INSTANTIATE_SERVERS(Prefix, Suite)                                                  \
  INSTANTIATE_TEST_SUITE_P(                                                                        \
      Prefix, Suite,                                                                               \
      ::testing::Combine(                                                                          \
          ::testing::Values(::velora::testing::TBackend::Sqlite, ::velora::testing::TBackend::Pg), \
          ::testing::Values(::velora::testing::TSuiteServer::TAccess::InProcess,                   \
                            ::velora::testing::TSuiteServer::TAccess::Remote)),                    \
      [](const auto& pInfo) {                                                                      \
        return ::velora::testing::BackendName(std::get<0>(pInfo.param)) +                          \
               (std::get<1>(pInfo.param) == ::velora::testing::TSuiteServer::TAccess::Remote       \
                    ? "_Remote"                                                                    \
                    : "_InProcess");                                                               \
      })

}  // namespace velora::testing
