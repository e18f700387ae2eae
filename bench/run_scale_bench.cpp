// Runs of 100,000 and 1,000,000 employees into the embedded business system, through the
// in-process server and over JSON-RPC on loopback, each beside its anchor: one INSERT ... SELECT
// of the same rows into the same kind of store. Every case reports its peak resident memory
// (the process's high-water mark, reset before the case) and the runs their wall time as a
// multiple of the anchor's and the seconds until the run's progress row first shows its total.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/platform/guid.h>
#include <velora/integration/embedded_business_system.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/suite_server.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using testing::TBackend;
using testing::TSuiteServer;
using TClock = std::chrono::steady_clock;

constexpr int kDemoEmployees = 1000;
constexpr int kCopies = 1000;  // 1,000,000 employees in all
constexpr const char* kColumns =
    "COD_EMPL,NOM_EMPL,APE_EMPL,TEL_MOVI,BOX_MAIL,TIP_DOCU,PAI_RESI,DTO_RESI,MPI_RESI,NAC_IONA,"
    "DIR_RESI";

// The demo's employees copied under codes K * 10^10 + code (the demo's codes are below 10^10):
// those below 10^12 are the first 100,000.
// The business store of every run: a server takes its business system when it starts, so the
// file is named before the server exists and emptied before each run.
const std::filesystem::path& StoreFile() {
  static const testing::TTempFolder folder("velora-bench-scale");
  static const std::filesystem::path file = folder.Path() / "negocio.db";
  return file;
}
void EmptyStore() {
  sqlite3* db = nullptr;
  if (sqlite3_open(StoreFile().c_str(), &db) == SQLITE_OK)
    sqlite3_exec(db, "DELETE FROM BS_SOCIO; DELETE FROM BS_EMPLE", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

TSuiteServer& Server() {
  static const testing::TScopedEnv target("VELORA_BS_TARGET", "embedded");
  static const testing::TScopedEnv store("VELORA_BS_DATABASE", StoreFile().c_str());
  static TSuiteServer server(TBackend::Sqlite, "scale", testing::SmallDemo(kDemoEmployees));
  static const bool copied = [] {
    server.Db().ExecSQL(
        "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, TEL_MOVI, BOX_MAIL,"
        " TIP_DOCU, PAI_RESI, DTO_RESI, MPI_RESI, NAC_IONA, DIR_RESI, SEX_EMPL, TEL_TRAB)"
        " WITH RECURSIVE N(K) AS (SELECT 1 UNION ALL SELECT K + 1 FROM N WHERE K < " +
        std::to_string(kCopies - 1) +
        ") SELECT E.COD_EMPR, E.COD_EMPL + N.K * 10000000000, E.NOM_EMPL, E.APE_EMPL,"
        " E.TEL_MOVI, E.BOX_MAIL, E.TIP_DOCU, E.PAI_RESI, E.DTO_RESI, E.MPI_RESI, E.NAC_IONA,"
        " E.DIR_RESI, E.SEX_EMPL, E.TEL_TRAB FROM BI_EMPLE E, N");
    return true;
  }();
  (void)copied;
  return server;
}

std::string Condition(int64_t pInRows) {
  return pInRows >= int64_t{kDemoEmployees} * kCopies
             ? std::string()
             : " WHERE COD_EMPL < " + std::to_string(pInRows / kDemoEmployees) + "0000000000";
}

// The process's peak resident memory since the last reset, in MiB.
double PeakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The anchor's seconds by number of rows, for the runs' ratio.
std::map<int64_t, double>& AnchorSeconds() {
  static std::map<int64_t, double> seconds;
  return seconds;
}

void BM_InsertSelect(benchmark::State& pState) {
  const int64_t rows = pState.range(0);
  const std::string suite = Server().TestDb().Settings().Database;
  for (auto _ : pState) {
    pState.PauseTiming();
    auto folder = std::make_unique<testing::TTempFolder>("velora-bench-anchor");
    const std::filesystem::path store = folder->Path() / "negocio.db";
    { TEmbeddedBusinessSystem create(store); }
    sqlite3* db = nullptr;
    sqlite3_open(store.c_str(), &db);
    const std::string attach = "ATTACH DATABASE '" + suite + "' AS SUITE";
    sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);
    ResetPeakResident();
    pState.ResumeTiming();
    const auto start = TClock::now();
    const std::string insert =
        "INSERT INTO BS_SOCIO (COD_SOCI, NOM_SOCI, APE_SOCI, TEL_MOVI, BOX_MAIL, TIP_DOCU,"
        " PAI_RESI, DTO_RESI, MPI_RESI, NAC_IONA, DIR_RESI) SELECT CAST(CAST(COD_EMPL AS INTEGER)"
        " AS TEXT), NOM_EMPL, APE_EMPL, TEL_MOVI, BOX_MAIL, TIP_DOCU, PAI_RESI, DTO_RESI,"
        " MPI_RESI, NAC_IONA, DIR_RESI FROM SUITE.BI_EMPLE" +
        // SQLite reads an ON right after the FROM as a join's.
        (Condition(rows).empty() ? std::string(" WHERE TRUE") : Condition(rows)) +
        " ON CONFLICT (COD_SOCI) DO NOTHING";
    char* error = nullptr;
    if (sqlite3_exec(db, insert.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      pState.SkipWithError(error);
      sqlite3_free(error);
      sqlite3_close(db);
      break;
    }
    AnchorSeconds()[rows] = std::chrono::duration<double>(TClock::now() - start).count();
    pState.PauseTiming();
    pState.counters["peak_rss_MiB"] = PeakResidentMiB();
    sqlite3_close(db);
    folder.reset();
    pState.ResumeTiming();
  }
  pState.SetItemsProcessed(pState.iterations() * rows);
}

void BM_Run(benchmark::State& pState, TSuiteServer::TAccess pAccess) {
  const int64_t rows = pState.range(0);
  SDCOMConnection cnx;
  Server().Configure(cnx, pAccess);
  static int session = 0;
  for (auto _ : pState) {
    pState.PauseTiming();
    EmptyStore();
    const int32_t run = ++session;
    std::vector<Variant> login = {
        Variant::ArrayOf({Variant("VELORA"), Variant("ADMIN"), Variant(testing::kSuitePassword),
                          Variant("A"), Variant(int32_t{Server().Companies()[0]}),
                          Variant("VNmPidun"), Variant("127.0.0.1"), Variant("DCOM"),
                          Variant("N")}),
        Variant::ArrayOf({}), Variant(std::string())};
    std::vector<Variant> args = {
        Variant::ArrayOf(
            {Variant(int32_t{0}), Variant(run), Variant(CreateGuidText()),
             Variant(std::string("SELECT ") + kColumns + " FROM BI_EMPLE" + Condition(rows))}),
        Variant::ArrayOf({}), Variant(std::string())};
    if (cnx.Server().Invoke("ProgramLogin", login).AsInteger() != 0) {
      pState.SkipWithError(login[2].AsString().c_str());
      break;
    }
    // The monitor's view: the run's progress row, read on a connection of its own.
    std::atomic<bool> done{false};
    std::atomic<double> firstTotal{-1};
    const auto start = TClock::now();
    std::thread monitor([&] {
      SDatabase db;
      db.SetSettings(Server().TestDb().Settings());
      SQuery progress(&db);
      progress.SQL().SetText("SELECT NUM_RGPR FROM GN_RGPRO WHERE RMT_IPRO = :PIN_RMT_IPRO");
      progress.ParamByName("PIN_RMT_IPRO").SetAsInteger(run);
      while (!done.load()) {
        progress.Open();
        if (!progress.Eof() && progress.Fields()[0].AsFloat() == static_cast<double>(rows)) {
          firstTotal = std::chrono::duration<double>(TClock::now() - start).count();
          return;
        }
        progress.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    ResetPeakResident();
    pState.ResumeTiming();
    const int32_t result = cnx.Server().Invoke("procesar", args, TCallLength::Long).AsInteger();
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    pState.PauseTiming();
    pState.counters["peak_rss_MiB"] = PeakResidentMiB();
    done = true;
    monitor.join();
    pState.counters["first_total_s"] = firstTotal.load();
    if (AnchorSeconds().count(rows) != 0)
      pState.counters["x_insert_select"] = seconds / AnchorSeconds()[rows];
    if (result != 0 || args[1][2].AsInteger() != rows) {
      pState.SkipWithError(("procesar: " + args[2].AsString()).c_str());
      break;
    }
    pState.ResumeTiming();
  }
  pState.SetItemsProcessed(pState.iterations() * rows);
}

BENCHMARK(BM_InsertSelect)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Run, InProcess, TSuiteServer::TAccess::InProcess)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Run, OverRpc, TSuiteServer::TAccess::Remote)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace velora

BENCHMARK_MAIN();
