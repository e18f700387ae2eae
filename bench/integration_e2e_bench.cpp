// A whole integration run of the demo database's 10,000 employees into the embedded business
// system, as the worker thread asks for it: ProgramLogin and procesar through the in-process
// server and over JSON-RPC on loopback (the selection read, every check, look-up and create,
// progress rows, run registry, answer). Against the limit: the same rows through one sqlite3
// INSERT prepared once, in one transaction, into the same kind of store.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/platform/guid.h>
#include <velora/integration/embedded_business_system.h>
#include <velora/integration/person_records.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/suite_server.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using testing::TBackend;
using testing::TSuiteServer;

// Measures complete integration runs asked of one shared suite server through both kinds of
// access, then a bare SQLite load of the same employees. The server is built on first use and kept
// until the program ends, and the raw benchmark reads its rows from that server's database, so
// both sides handle the same data. Each end-to-end pass logs in, calls procesar and checks the
// answer, then deletes the store file with the timer paused. The raw passes use a new folder each
// time.
constexpr int kEmployees = 10000;
// The order matters: DemoRows() keeps it, and the raw benchmark picks text and integer columns by
// position, with 6 to 8 being PAI_RESI, DTO_RESI and MPI_RESI. Its INSERT lists the columns in
// this same order.
constexpr const char* kColumns =
    "COD_EMPL,NOM_EMPL,APE_EMPL,TEL_MOVI,BOX_MAIL,TIP_DOCU,PAI_RESI,DTO_RESI,MPI_RESI,NAC_IONA,"
    "DIR_RESI";

TSuiteServer& Server() {
  static TSuiteServer server = [] {
    TDemoDataSize size;
    size.InCompanies = 1;
    size.InEmployees = kEmployees;
    return TSuiteServer(TBackend::Sqlite, "e2e", size);
  }();
  return server;
}

void EndToEnd(benchmark::State& pState, TSuiteServer::TAccess pAccess) {
  // The server takes its business system from its settings at start: one store file for the
  // whole benchmark, removed after each run so that every run creates everyone.
  const testing::TTempFolder folder("velora-bench-e2e");
  const std::filesystem::path storeFile = folder.Path() / "negocio.db";
  // Set before Server() is called below, since that call may be the one that builds the server.
  const testing::TScopedEnv target("VELORA_BS_TARGET", "embedded");
  const testing::TScopedEnv store("VELORA_BS_DATABASE", storeFile.c_str());
  SDCOMConnection cnx;
  Server().Configure(cnx, pAccess);
  int run = 0;
  for (auto _ : pState) {
    pState.PauseTiming();
    // Both argument lists are built anew for each pass because the calls write their answers into
    // them: element 1 takes the results and element 2 the message read on failure.
    std::vector<Variant> login = {
        Variant::ArrayOf({Variant("VELORA"), Variant("ADMIN"), Variant(testing::kSuitePassword),
                          Variant("A"), Variant(int32_t{Server().Companies()[0]}),
                          Variant("VNmPidun"), Variant("127.0.0.1"), Variant("DCOM"),
                          Variant("N")}),
        Variant::ArrayOf({}), Variant(std::string())};
    std::vector<Variant> args = {
        Variant::ArrayOf({Variant(int32_t{0}), Variant(int32_t{++run}), Variant(CreateGuidText()),
                          Variant(std::string("SELECT ") + kColumns + " FROM BI_EMPLE")}),
        Variant::ArrayOf({}), Variant(std::string())};
    pState.ResumeTiming();
    // The login is part of the measured time. Zero means success; on failure the break is needed
    // because SkipWithError does not leave the loop by itself.
    if (cnx.Server().Invoke("ProgramLogin", login).AsInteger() != 0) {
      pState.SkipWithError(login[2].AsString().c_str());
      break;
    }
    const int32_t result = cnx.Server().Invoke("procesar", args, TCallLength::Long).AsInteger();
    pState.PauseTiming();
    // A zero result is not enough: the third value of the answer must also equal 10,000, so a
    // partial run is not timed as a whole one.
    if (result != 0 || args[1][2].AsInteger() != kEmployees) {
      pState.SkipWithError(("procesar: " + args[2].AsString()).c_str());
      break;
    }
    // SQLite may keep -wal and -shm files beside the database, and they must go with it so that no
    // leftover is paired with the next store. Removing a file that does not exist is no error.
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(storeFile.string() + suffix);
    pState.ResumeTiming();
  }
  pState.SetItemsProcessed(pState.iterations() * kEmployees);
}

// Ten fixed runs, 100,000 employees in all. Real time is used because the calling thread's CPU
// time would leave out waiting and work done on other threads.
BENCHMARK_CAPTURE(EndToEnd, InProcess, TSuiteServer::TAccess::InProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(EndToEnd, OverRpc, TSuiteServer::TAccess::Remote)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// The employees' values as the business partners table takes them (null where empty).
std::vector<std::vector<Variant>> DemoRows() {
  SQuery query(&Server().Db());
  query.SQL().SetText(std::string("SELECT ") + kColumns + " FROM BI_EMPLE");
  query.Open();
  std::vector<std::vector<Variant>> rows;
  for (; !query.Eof(); query.Next()) {
    std::vector<Variant> row;
    for (std::size_t i = 0; i < query.FieldCount(); ++i) row.push_back(query.Fields()[i].Value());
    // The code becomes text here, once, so the raw loop can bind it like the other text columns.
    row[0] = Variant(EmployeeCodeText(row[0]));
    rows.push_back(std::move(row));
  }
  return rows;
}

void BindText(sqlite3_stmt* pInsert, int pInIndex, const Variant& pVaValue) {
  if (pVaValue.IsEmptyOrNull()) {
    sqlite3_bind_null(pInsert, pInIndex);
  } else {
    // SQLITE_TRANSIENT has SQLite copy the text during the call, so the string need not last until
    // sqlite3_step.
    sqlite3_bind_text(pInsert, pInIndex, pVaValue.AsString().c_str(), -1, SQLITE_TRANSIENT);
  }
}

void BM_RawPreparedInsertOfTheDemoEmployees(benchmark::State& pState) {
  // Read once before the loop, so neither the query nor a first start of the server is timed.
  const std::vector<std::vector<Variant>> rows = DemoRows();
  for (auto _ : pState) {
    pState.PauseTiming();
    auto folder = std::make_unique<testing::TTempFolder>("velora-bench-e2e-raw");
    { TEmbeddedBusinessSystem create(folder->Path() / "negocio.db"); }
    sqlite3* db = nullptr;
    sqlite3_open((folder->Path() / "negocio.db").c_str(), &db);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO BS_SOCIO (COD_SOCI, NOM_SOCI, APE_SOCI, TEL_MOVI, BOX_MAIL,"
                       " TIP_DOCU, PAI_RESI, DTO_RESI, MPI_RESI, NAC_IONA, DIR_RESI)"
                       " VALUES (?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT (COD_SOCI) DO NOTHING",
                       -1, &insert, nullptr);
    pState.ResumeTiming();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const std::vector<Variant>& row : rows) {
      // SQLite numbers parameters from 1 and the row from 0: NAC_IONA, at position 9, goes to
      // parameter 10.
      for (int i : {0, 1, 2, 3, 4, 5, 9, 10}) BindText(insert, i + 1, row[i]);
      for (int i : {6, 7, 8}) {
        if (row[i].IsEmptyOrNull()) {
          // An empty value stays null and does not turn into 0. It must be bound explicitly,
          // because sqlite3_reset keeps the previous row's bindings.
          sqlite3_bind_null(insert, i + 1);
        } else {
          sqlite3_bind_int(insert, i + 1, row[i].AsInteger());
        }
      }
      if (sqlite3_step(insert) != SQLITE_DONE) pState.SkipWithError(sqlite3_errmsg(db));
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    pState.PauseTiming();
    // Finalized before closing, as SQLite will not close a connection with a live statement.
    sqlite3_finalize(insert);
    sqlite3_close(db);
    folder.reset();
    pState.ResumeTiming();
  }
  // Shows how many rows were really read from the demo database, which is also the number the rate
  // is based on.
  pState.counters["rows"] = static_cast<double>(rows.size());
  pState.SetItemsProcessed(pState.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_RawPreparedInsertOfTheDemoEmployees)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

}  // namespace
}  // namespace velora

BENCHMARK_MAIN();
