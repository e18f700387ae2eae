// The reference server end to end, on the default demo database (4,000 employees, about 30,000
// divisions) in a fresh SQLite file, and on PostgreSQL when VELORA_PG_CONNINFO is set:
//   - the employee list through "DtsPNmPidun" into CdsNmPidun (open + close), over JSON-RPC on
//     loopback and through the in-process server;
//   - LocalQuerys after its first call: every lookup answered from memory (4 lookups per call).
#include <benchmark/benchmark.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/gnlibre/queries/geo_lookups.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/run/tdtm_nmpidun.h>

#include <atomic>
#include <random>

#include "tests/support/suite_server.h"

namespace velora {
namespace {

using testing::TSuiteServer;

using testing::TBackend;

TSuiteServer& Server(TBackend pBackend = TBackend::Sqlite) {
  if (pBackend == TBackend::Pg) {
    static TSuiteServer pg(TBackend::Pg, "bench", TDemoDataSize{});
    return pg;
  }
  static TSuiteServer sqlite(TBackend::Sqlite, "bench", TDemoDataSize{});
  return sqlite;
}

void EmployeeList(benchmark::State& pState, TSuiteServer::TAccess pAccess, TBackend pBackend) {
  if (!Server(pBackend).Available()) {
    pState.SkipWithError("VELORA_PG_CONNINFO no está definida");
    return;
  }
  SDCOMConnection cnx;
  Server(pBackend).Configure(cnx, pAccess);
  TDtmNmPidun dtm;
  dtm.SetRemoteServer(&cnx);
  int rows = 0;
  for (auto _ : pState) {
    dtm.CdsNmPidun().Open();
    rows = dtm.CdsNmPidun().RecordCount();
    dtm.CdsNmPidun().Close();
  }
  pState.counters["rows"] = rows;
  pState.SetItemsProcessed(pState.iterations() * rows);
}

BENCHMARK_CAPTURE(EmployeeList, OverRpcSqlite, TSuiteServer::TAccess::Remote, TBackend::Sqlite)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EmployeeList, InProcessSqlite, TSuiteServer::TAccess::InProcess, TBackend::Sqlite)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EmployeeList, OverRpcPg, TSuiteServer::TAccess::Remote, TBackend::Pg)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EmployeeList, InProcessPg, TSuiteServer::TAccess::InProcess, TBackend::Pg)
    ->Unit(benchmark::kMillisecond);

void BM_LocalQuerysFromMemory(benchmark::State& pState) {
  SDCOMConnection cnx;
  Server().Configure(cnx, TSuiteServer::TAccess::InProcess);
  SQuery places(&Server().Db());
  places.SQL().SetText(
      "SELECT cod_pais, cod_dpto, cod_mpio, cod_loca FROM GN_DIVIP WHERE cod_loca > 0");
  places.Open();
  std::vector<std::array<Variant, 4>> codes;
  for (; !places.Eof(); places.Next()) {
    codes.push_back(
        {Variant(places.Fields()[0].AsSmallInt()), Variant(places.Fields()[1].AsSmallInt()),
         Variant(places.Fields()[2].AsSmallInt()), Variant(places.Fields()[3].AsInteger())});
  }
  std::shuffle(codes.begin(), codes.end(), std::mt19937(7));
  TDtmGnLibre dtm;
  std::string pais, dpto, mpio, loca;
  dtm.LocalQuerys(cnx, codes[0][0], codes[0][1], codes[0][2], codes[0][3], pais, dpto, mpio, loca);
  std::size_t i = 0;
  for (auto _ : pState) {
    const auto& c = codes[i];
    dtm.LocalQuerys(cnx, c[0], c[1], c[2], c[3], pais, dpto, mpio, loca);
    benchmark::DoNotOptimize(loca.data());
    if (++i == codes.size()) i = 0;
  }
  if (loca == queries::kNoExiste) pState.SkipWithError("a locality was not found");
  pState.counters["localities"] = static_cast<double>(codes.size());
  pState.counters["ns_per_lookup"] =
      benchmark::Counter(static_cast<double>(pState.iterations()) * 4,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  pState.SetItemsProcessed(pState.iterations() * 4);
}
BENCHMARK(BM_LocalQuerysFromMemory);

// Sign-in under a guessing attack: wrong passwords from ever new client addresses (so that no
// lock stops them), from many threads at once; every guess costs one Argon2id check, at most
// MaxHashings at once. Items per second is the throughput; the Refused/... pair compares an
// unknown user with a wrong password, which must take the same time.
TServerHost& GuessedHost() {
  static TServerHost host = [] {
    TServerSettings settings;
    settings.Database = Server().TestDb().Settings();
    settings.MaxFailedSignInsPerUser = 1 << 30;
    return TServerHost(settings, [](const std::string&) {});
  }();
  return host;
}

std::string NextAddress() {
  static std::atomic<uint32_t> next{0};
  const uint32_t n = ++next;
  return "10." + std::to_string((n >> 16) & 255) + "." + std::to_string((n >> 8) & 255) + "." +
         std::to_string(n & 255);
}

void BM_GuessingSignIns(benchmark::State& pState) {
  TServerHost& host = GuessedHost();
  for (auto _ : pState) {
    try {
      host.SignIn("ADMIN", "adivinanza", NextAddress());
    } catch (const EAppServerError&) {
    }
  }
  pState.SetItemsProcessed(pState.iterations());
}
BENCHMARK(BM_GuessingSignIns)
    ->Threads(1)
    ->Threads(16)
    ->Threads(64)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_RefusedSignIn(benchmark::State& pState, const char* pStUser) {
  TServerHost& host = GuessedHost();
  for (auto _ : pState) {
    try {
      host.SignIn(pStUser, "adivinanza", NextAddress());
    } catch (const EAppServerError&) {
    }
  }
}
BENCHMARK_CAPTURE(BM_RefusedSignIn, UnknownUser, "NADIE")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefusedSignIn, WrongPassword, "ADMIN")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velora

BENCHMARK_MAIN();
