// procesar reads its selection a part at a time: a selection larger than the row limit of
// client packets runs whole, whatever the size of the parts; and the server that ran a large
// run gives its memory back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <velora/framework/rpc/remote_app_server.h>
#include <velora/platform/guid.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/server/server_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using ::testing::HasSubstr;

// Builds the argument lists for ProgramLogin and procesar. Both take a request, an answer and a
// text, and Invoke writes the last two back into the same vector, so tests read the results from
// there.
class Procesar : public testing::TServerTest {
 protected:
  std::vector<Variant> LoginArgs() {
    return {Variant::ArrayOf({Variant("VELORA"), Variant("ADMIN"), Variant(testing::kAdminPassword),
                              Variant("A"), Variant(int32_t{AdminCompany()}), Variant("VNmPidun"),
                              Variant("127.0.0.1"), Variant("DCOM"), Variant("N")}),
            Variant::ArrayOf({}), Variant(std::string())};
  }
  // ASSERT needs a function that returns void. When it fails it leaves only this helper, and the
  // calling test goes on.
  void ProgramLogin(const std::string& pStToken) {
    std::vector<Variant> login = LoginArgs();
    ASSERT_EQ(Host().Invoke(pStToken, "ProgramLogin", login).AsInteger(), 0) << login[2].AsString();
  }
  // The guid is new on each call, because one guid serves for one run only. It sits at position 2
  // of the request, where a test can read it back.
  std::vector<Variant> RunArgs(int32_t pInSession) {
    return {Variant::ArrayOf({Variant(int32_t{0}), Variant(pInSession), Variant(CreateGuidText()),
                              Variant(testing::kEmployeeStatement)}),
            Variant::ArrayOf({}), Variant(std::string())};
  }
};

// Counts the partners in the store file itself, not through the server. Opened read-only, a
// missing file is not created; if opening or preparing fails, the step gives no row and the result
// is -1, which matches no expected count.
int64_t PartnersIn(const std::filesystem::path& pStore) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(pStore.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM BS_SOCIO", -1, &count, nullptr);
  const int64_t rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
  sqlite3_finalize(count);
  sqlite3_close(db);
  return rows;
}

TEST_P(Procesar, ASelectionLargerThanTheClientRowLimitRunsWhole) {
  FSettings.MaxRows = 10;
  const int64_t employees = CompanyCount("BI_EMPLE", AdminCompany());
  // Without more employees than the limit, the run would prove nothing about going past it.
  ASSERT_GT(employees, FSettings.MaxRows);
  // Parts of 1 make one part per employee. Parts of 7 need at least two, as there are more than
  // ten employees.
  for (const int part : {1, 7, 1000}) {
    SCOPED_TRACE("parts of " + std::to_string(part));
    FSettings.RunFetchRows = part;
    // Each pass has its own store. With a shared one, the second pass would find the partners
    // already there and the count of created ones would be wrong.
    const testing::TTempFolder folder("velora-procesar");
    const std::filesystem::path store = folder.Path() / "negocio.db";
    // The server takes its business system when it starts.
    const testing::TScopedEnv target("VELORA_BS_TARGET", "embedded");
    const testing::TScopedEnv database("VELORA_BS_DATABASE", store.c_str());
    // Needed after the settings and the environment are in place. The sign-in and program login
    // follow it, as both are made on the new host.
    RestartHost();
    const std::string token = SignInAdmin();
    ProgramLogin(token);
    // The client's packet of the same list is still bounded.
    EXPECT_THAT([&] { Host().GetPacket(token, "DtsPNmPidun", testing::kEmployeeStatement, {}); },
                ::testing::ThrowsMessage<EAppServerError>(HasSubstr("más de 10 filas")));
    // Each pass gets its own session number: 4713, 4719 and 5712.
    std::vector<Variant> args = RunArgs(4712 + part);
    const std::string guid = args[0][2].AsString();
    ASSERT_EQ(Host().Invoke(token, "procesar", args).AsInteger(), 0) << args[2].AsString();
    // Positions 1 and 2 of the answer must both equal the whole selection, not the size of the
    // last part.
    EXPECT_EQ(args[1][1].AsInteger(), employees);
    EXPECT_EQ(args[1][2].AsInteger(), employees);
    EXPECT_EQ(args[1][4].AsInteger(), 0);
    EXPECT_EQ(PartnersIn(store), employees);
    EXPECT_EQ(Scalar("SELECT NRO_TOTA FROM SV_CORRI WHERE GUI_CORR = '" + guid + "'"),
              std::to_string(employees));
    EXPECT_EQ(Scalar("SELECT NRO_CREA FROM SV_CORRI WHERE GUI_CORR = '" + guid + "'"),
              std::to_string(employees));
  }
}

// The resident memory of a process, in bytes.
int64_t ResidentBytes(pid_t pPid) {
  std::ifstream status("/proc/" + std::to_string(pPid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value is in kB: for "VmRSS:   51200 kB", stoll skips the blanks, stops at the unit and
    // gives 51200, which becomes 52428800 bytes. If the process has no such file or line, the
    // result is -1.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

// A run of 200,000 employees in the real server program: once it has answered, the server is
// back within 50 MB of what it held before the run.
TEST_P(Procesar, TheServerGivesItsMemoryBackAfterALargeRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in its quarantine";
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's allocator keeps what the server frees";
#endif
  constexpr int kCopies = 5000;
  // The originals stay beside their copies, hence the plus one: 40 employees would make 200,040.
  const int64_t employees = CompanyCount("BI_EMPLE", AdminCompany()) * (kCopies + 1);
  // N counts from 1 to kCopies and is crossed with the employees. Copy 3 of code 17 gets 3000017,
  // so codes below a million cannot collide. The cast matters because 5000 * 1000000 exceeds a
  // 32-bit integer.
  Exec(
      "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, TEL_MOVI, BOX_MAIL,"
      " TIP_DOCU, PAI_RESI, DTO_RESI, MPI_RESI, NAC_IONA, DIR_RESI, SEX_EMPL, TEL_TRAB)"
      " WITH RECURSIVE N(K) AS (SELECT 1 UNION ALL SELECT K + 1 FROM N WHERE K < " +
      std::to_string(kCopies) +
      ") SELECT E.COD_EMPR, E.COD_EMPL + CAST(N.K AS DOUBLE PRECISION) * 1000000, E.NOM_EMPL, "
      "E.APE_EMPL, E.TEL_MOVI,"
      " E.BOX_MAIL, E.TIP_DOCU, E.PAI_RESI, E.DTO_RESI, E.MPI_RESI, E.NAC_IONA, E.DIR_RESI,"
      " E.SEX_EMPL, E.TEL_TRAB FROM BI_EMPLE E, N WHERE E.COD_EMPR = " +
      std::to_string(AdminCompany()));
  ASSERT_EQ(CompanyCount("BI_EMPLE", AdminCompany()), employees);
  const testing::TTempFolder folder("velora-memoria");
  std::vector<std::string> env = {"VELORA_BS_TARGET=embedded",
                                  "VELORA_BS_DATABASE=" + (folder.Path() / "negocio.db").string()};
  // Only PostgreSQL has roles, so SQLite gets no such setting.
  if (IsPg()) env.push_back("VELORA_SERVER_READ_ONLY_ROLE=" + FSettings.ReadOnlyRole);
  // The server runs as a child process so that its memory can be measured apart from the test's
  // own.
  testing::TChild child(testing::ServerCommand(VNMPIDUN_SERVER_BINARY, FSettings.Database, IsPg()),
                        env);
  const std::string address = testing::ListenAddress(child);
  ASSERT_FALSE(address.empty());
  auto client = MakeRemoteAppServer(address, TRpcClientSettings{});
  client->SignIn("ADMIN", testing::kAdminPassword);
  std::vector<Variant> login = LoginArgs();
  ASSERT_EQ(client->Invoke("ProgramLogin", login).AsInteger(), 0) << login[2].AsString();
  // Measured after the login, so that what the connection and the login take is part of the base
  // and only the run is judged.
  const int64_t idle = ResidentBytes(child.Pid());
  ASSERT_GT(idle, 0);

  std::vector<Variant> args = RunArgs(4811);
  ASSERT_EQ(client->Invoke("procesar", args).AsInteger(), 0) << args[2].AsString();
  EXPECT_EQ(args[1][2].AsInteger(), employees);
  const int64_t after = ResidentBytes(child.Pid());
  // The shift gives 52,428,800 bytes. The difference is signed, so a server that ends below its
  // starting point passes too.
  EXPECT_LT(after - idle, int64_t{50} << 20) << "idle " << idle << " bytes, after " << after;
}

VELORA_INSTANTIATE_BACKENDS(Procesar);

}  // namespace
}  // namespace velora
