// Integration throughput: a run of 10,000 business partners into the embedded business system,
// end to end in the run engine (checks, look-up and create, progress rows, run registry), against
// the limit: the same rows through one sqlite3 INSERT prepared once, in one transaction, into
// the same kind of store.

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
#include <vector>

#include "tests/support/temp_folder.h"

namespace velora {
namespace {

// Times two ways of putting the same 10,000 partners into a newly created store and reports each
// as rows per second, so the two rates compare directly. Rows() builds the engine's input once,
// while the raw loop makes equal values itself as it binds. Each iteration builds its own folder
// and databases and drops them again with the timer paused, so one iteration's partners never meet
// the next one's. kRows drives both loops, the success check and the item counts.
constexpr int kRows = 10000;

std::vector<TSelectionRow> Rows() {
  std::vector<TSelectionRow> rows;
  rows.reserve(kRows);
  for (int i = 1; i <= kRows; ++i) {
    // Codes run from 1000001 to 1010000, all distinct, and are held as doubles here; the raw loop
    // binds the same numbers as text.
    rows.push_back({{"COD_EMPL", Variant(static_cast<double>(1000000 + i))},
                    {"NOM_EMPL", Variant("ANA MARÍA")},
                    {"APE_EMPL", Variant("PÉREZ GÓMEZ")},
                    {"TEL_MOVI", Variant("+57 300 555 1234")},
                    {"BOX_MAIL", Variant("ana" + std::to_string(i) + "@ejemplo.com.co")},
                    {"TIP_DOCU", Variant("C")},
                    {"PAI_RESI", Variant(int16_t{57})},
                    {"DTO_RESI", Variant(int16_t{5})},
                    {"MPI_RESI", Variant(int16_t{1})},
                    {"NAC_IONA", Variant("N")},
                    {"DIR_RESI", Variant("Calle 10 # 20-30")}});
  }
  return rows;
}

void BM_IntegrationRunEmbedded(benchmark::State& state) {
  const std::vector<TSelectionRow> rows = Rows();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = std::make_unique<testing::TTempFolder>("velora-bench-run");
    TDatabaseSettings settings;
    settings.DriverName = "SQLITE";
    settings.Database = (folder->Path() / "suite.db").string();
    auto suite = std::make_unique<SDatabase>(settings);
    CreateSuiteSchema(*suite);
    // The name registered here is the one request.Program carries below.
    InsertProgram(*suite, "VNmPidun", "Proceso de Integracion por Demanda Dunar");
    auto target = std::make_unique<TEmbeddedBusinessSystem>(folder->Path() / "negocio.db");
    TDtmGnLibre library;
    std::atomic<bool> cancel{false};
    TRunRequest request;
    request.Guid = "{BENCH-" + std::to_string(++run) + "}";
    request.SessionId = 1;
    request.Company = 1;
    request.User = "ADMIN";
    request.Program = "VNmPidun";
    TIntegrationRun engine(*suite, *target, library, [] { return Now(); }, {});
    state.ResumeTiming();
    const TRunOutcome outcome = engine.Execute(request, rows, cancel);
    // Anything short of a full load fails the benchmark: 9,999 created out of 10,000 is reported
    // as an error, not as a fast run.
    if (outcome.Counts.Created != kRows) state.SkipWithError(outcome.Message.c_str());
    state.PauseTiming();
    // Both databases are let go before the folder that holds their files.
    target.reset();
    suite.reset();
    folder.reset();
    // The timer must be running again when the body ends, because the next iteration starts by
    // pausing it.
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawPreparedInsertEmbedded(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = std::make_unique<testing::TTempFolder>("velora-bench-raw");
    // The store's own tables, created by the store itself.
    { TEmbeddedBusinessSystem create(folder->Path() / "negocio.db"); }
    sqlite3* db = nullptr;
    sqlite3_open((folder->Path() / "negocio.db").c_str(), &db);
    sqlite3_stmt* insert = nullptr;
    // The text columns come first and the three integers last, so the binds below use 1 to 8 for
    // text and 9 to 11 for PAI_RESI, DTO_RESI and MPI_RESI. Preparing stays outside the measured
    // time.
    sqlite3_prepare_v2(db,
                       "INSERT INTO BS_SOCIO (COD_SOCI, NOM_SOCI, APE_SOCI, TEL_MOVI, BOX_MAIL,"
                       " TIP_DOCU, NAC_IONA, DIR_RESI, PAI_RESI, DTO_RESI, MPI_RESI)"
                       " VALUES (?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT (COD_SOCI) DO NOTHING",
                       -1, &insert, nullptr);
    state.ResumeTiming();
    // One transaction for the whole load; without it SQLite would commit after every INSERT. The
    // COMMIT is timed too.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 1; i <= kRows; ++i) {
      const std::string code = std::to_string(1000000 + i);
      const std::string mail = "ana" + std::to_string(i) + "@ejemplo.com.co";
      // SQLITE_TRANSIENT makes SQLite copy the strings that live only for this pass; the literals
      // last as long as the program, so SQLITE_STATIC spares their copy.
      sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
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
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    // The statement goes first: sqlite3_close refuses to close a connection that still has one
    // open.
    sqlite3_finalize(insert);
    sqlite3_close(db);
    folder.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_IntegrationRunEmbedded)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_RawPreparedInsertEmbedded)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
}  // namespace velora

BENCHMARK_MAIN();
