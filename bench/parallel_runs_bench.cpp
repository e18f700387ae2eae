// Runs side by side: eight runs of different companies at once on one server (the run engine
// in eight threads, one suite database, one embedded store shared by the runs), against one
// run alone and against the store's own limit: one writer's prepared INSERT loop, in
// transactions of the store's group size, into the same kind of store. Each reports rows per
// second (items_per_second).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <velora/data/schema/suite_schema.h>
#include <velora/data/sdatabase.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/platform/clock.h>
#include <velora/integration/embedded_business_system.h>
#include <velora/integration/integration_run.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace velora {
namespace {

constexpr int kRowsPerRun = 20000;
constexpr int kGroup = TEmbeddedBusinessSystem::kDefaultGroupSize;

std::vector<TSelectionRow> CompanyRows(int pInCompany) {
  std::vector<TSelectionRow> rows;
  rows.reserve(kRowsPerRun);
  for (int i = 1; i <= kRowsPerRun; ++i) {
    const int code = pInCompany * 1000000 + i;
    rows.push_back({{"COD_EMPL", Variant(static_cast<double>(code))},
                    {"NOM_EMPL", Variant("ANA MARÍA")},
                    {"APE_EMPL", Variant("PÉREZ GÓMEZ")},
                    {"TEL_MOVI", Variant("+57 300 555 1234")},
                    {"BOX_MAIL", Variant("ana" + std::to_string(code) + "@ejemplo.com.co")},
                    {"TIP_DOCU", Variant("C")},
                    {"PAI_RESI", Variant(int16_t{57})},
                    {"DTO_RESI", Variant(int16_t{5})},
                    {"MPI_RESI", Variant(int16_t{1})},
                    {"NAC_IONA", Variant("N")},
                    {"DIR_RESI", Variant("Calle 10 # 20-30")}});
  }
  return rows;
}

// Where the files go: on the disk (/tmp), where every commit waits for it, or in memory
// (/dev/shm), which shows the runs' own work and the store's lock without the disk.
const char* FilesRoot(int64_t pInInMemory) { return pInInMemory != 0 ? "/dev/shm" : "/tmp"; }

// A server's suite database and embedded store, fresh for each iteration.
struct TServerFiles {
  testing::TTempFolder Folder;
  TDatabaseSettings Suite;
  std::filesystem::path Store = Folder.Path() / "negocio.db";

  explicit TServerFiles(int64_t pInInMemory) : Folder("velora-bench-side", FilesRoot(pInInMemory)) {
    Suite.DriverName = "SQLITE";
    Suite.Database = (Folder.Path() / "suite.db").string();
    SDatabase suite(Suite);
    CreateSuiteSchema(suite);
    InsertProgram(suite, "VNmPidun", "Proceso de Integracion por Demanda Dunar");
    TEmbeddedBusinessSystem create(Store);
  }
};

// The runs of pInRuns companies at once, each on its own connection to the suite, as the
// server's pool gives them; answers false when a run did not create all its rows.
bool RunCompanies(const TServerFiles& pFiles, const std::vector<std::vector<TSelectionRow>>& pRows,
                  int pInIteration) {
  std::atomic<bool> allCreated{true};
  std::vector<std::thread> threads;
  for (std::size_t company = 0; company < pRows.size(); ++company) {
    threads.emplace_back([&, company] {
      SDatabase suite(pFiles.Suite);
      TEmbeddedBusinessSystem target(pFiles.Store);
      TDtmGnLibre library;
      TRunRequest request;
      request.Guid = "{BENCH-" + std::to_string(pInIteration) + "-" + std::to_string(company) + "}";
      request.SessionId = static_cast<int32_t>(company + 1);
      request.Company = static_cast<int16_t>(company + 1);
      request.User = "ADMIN";
      request.Program = "VNmPidun";
      const std::atomic<bool> cancel{false};
      TIntegrationRun engine(suite, target, library, [] { return Now(); }, {});
      const TRunOutcome outcome = engine.Execute(request, pRows[company], cancel);
      if (outcome.Counts.Created != kRowsPerRun) allCreated = false;
    });
  }
  for (std::thread& thread : threads) thread.join();
  return allCreated;
}

void BM_RunsSideBySide(benchmark::State& state) {
  const auto runs = static_cast<std::size_t>(state.range(0));
  std::vector<std::vector<TSelectionRow>> rows;
  for (std::size_t company = 0; company < runs; ++company) {
    rows.push_back(CompanyRows(static_cast<int>(company + 1)));
  }
  int iteration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto files = std::make_unique<TServerFiles>(state.range(1));
    state.ResumeTiming();
    if (!RunCompanies(*files, rows, ++iteration)) state.SkipWithError("a run did not create all");
    state.PauseTiming();
    files.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(runs) * kRowsPerRun);
}

// The single-writer limit: eight companies' rows through one prepared statement, committed
// every kGroup rows, with the store's durability (WAL, synchronous FULL). Company by company
// (interleaved 0), or in turns of 250 rows of each company (interleaved 1), about as eight runs
// side by side reach the store, so that the order of the keys is seen to cost the loop nothing.
// FEC_CREA from the column's default (time_given 0, the anchor), or given as one fixed text
// (time_given 1: the loop's upper bound, against which the store's own stamp per create shows).
void BM_RawPreparedInsertLoop(benchmark::State& state) {
  constexpr int kRows = 8 * kRowsPerRun;
  constexpr int kTurn = 250;  // divides kRowsPerRun: every company's rows, each once
  const bool interleaved = state.range(1) != 0;
  const bool timeGiven = state.range(2) != 0;
  // The company and the row within it of the i-th insert.
  auto codeOf = [&](int pIndex) {
    const int company = interleaved ? (pIndex / kTurn) % 8 : pIndex / kRowsPerRun;
    const int row = interleaved ? (pIndex / (8 * kTurn)) * kTurn + pIndex % kTurn
                                : pIndex % kRowsPerRun;
    return (company + 1) * 1000000 + row + 1;
  };
  for (auto _ : state) {
    state.PauseTiming();
    auto files = std::make_unique<TServerFiles>(state.range(0));
    sqlite3* db = nullptr;
    sqlite3_open(files->Store.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       timeGiven ? "INSERT INTO BS_SOCIO (COD_SOCI, NOM_SOCI, APE_SOCI, TEL_MOVI,"
                                   " BOX_MAIL, TIP_DOCU, NAC_IONA, DIR_RESI, PAI_RESI, DTO_RESI,"
                                   " MPI_RESI, FEC_CREA) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"
                                   " ON CONFLICT (COD_SOCI) DO NOTHING"
                                 : "INSERT INTO BS_SOCIO (COD_SOCI, NOM_SOCI, APE_SOCI, TEL_MOVI,"
                                   " BOX_MAIL, TIP_DOCU, NAC_IONA, DIR_RESI, PAI_RESI, DTO_RESI,"
                                   " MPI_RESI) VALUES (?,?,?,?,?,?,?,?,?,?,?)"
                                   " ON CONFLICT (COD_SOCI) DO NOTHING",
                       -1, &insert, nullptr);
    state.ResumeTiming();
    for (int i = 0; i < kRows; ++i) {
      if (i % kGroup == 0) sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      const int code = codeOf(i);
      const std::string text = std::to_string(code);
      const std::string mail = "ana" + text + "@ejemplo.com.co";
      sqlite3_bind_text(insert, 1, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, "ANA MARÍA", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, "PÉREZ GÓMEZ", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 4, "+57 300 555 1234", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 5, mail.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 6, "C", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 7, "N", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 8, "Calle 10 # 20-30", -1, SQLITE_STATIC);
      sqlite3_bind_int(insert, 9, 57);
      sqlite3_bind_int(insert, 10, 5);
      sqlite3_bind_int(insert, 11, 1);
      if (timeGiven) sqlite3_bind_text(insert, 12, "2026-12-28T12:00:00.000", -1, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_reset(insert);
      if (i % kGroup == kGroup - 1 || i == kRows - 1) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      }
    }
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    files.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_RunsSideBySide)
    ->ArgNames({"runs", "in_memory"})
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK(BM_RawPreparedInsertLoop)
    ->ArgNames({"in_memory", "interleaved", "time_given"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

}  // namespace
}  // namespace velora

BENCHMARK_MAIN();
