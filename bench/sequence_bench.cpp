// Sequence numbers: GenerarRMT on SQLite and PostgreSQL, one caller and eight at once (each
// thread on its own connection, all numbering one company), against PostgreSQL's own sequence
// (nextval) on the same server. Items per second are numbers handed out.
//   VELORA_PG_CONNINFO="host=127.0.0.1 port=5432 dbname=velora user=velora" ./sequence_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <velora/data/schema/suite_schema.h>
#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include <velora/gnlibre/runfiles/sequence_numbers.h>
#include <velora/platform/variant.h>

namespace velora {
namespace {

const char* PgConnInfo() {
  const char* conninfo = std::getenv("VELORA_PG_CONNINFO");
  return conninfo != nullptr && *conninfo != '\0' ? conninfo : nullptr;
}

// One database per backend for the whole program: a SQLite file, or a schema of its own on the
// server; removed at exit.
class TBenchDatabase {
 public:
  explicit TBenchDatabase(bool pBoPg) : FBoPg(pBoPg) {
    const std::string unique = std::to_string(::getpid());
    if (FBoPg) {
      FSchema = "bench_seq_" + unique;
      std::unique_ptr<SDatabase> db = Connect(false);
      db->ExecSQL("CREATE SCHEMA " + FSchema);
      db->ExecSQL("SET search_path TO " + FSchema);
      CreateSuiteSchema(*db);
      db->ExecSQL("CREATE SEQUENCE BENCH_SEQ");
    } else {
      FPath = (std::filesystem::temp_directory_path() / ("velora_bench_seq_" + unique + ".db"))
                  .string();
      std::unique_ptr<SDatabase> db = Connect(false);
      CreateSuiteSchema(*db);
    }
  }
  ~TBenchDatabase() {
    try {
      if (FBoPg) {
        Connect(false)->ExecSQL("DROP SCHEMA " + FSchema + " CASCADE");
      } else {
        std::error_code error;
        for (const char* suffix : {"", "-wal", "-shm"})
          std::filesystem::remove(FPath + suffix, error);
      }
    } catch (...) {
    }
  }
  TBenchDatabase(const TBenchDatabase&) = delete;
  TBenchDatabase& operator=(const TBenchDatabase&) = delete;

  std::unique_ptr<SDatabase> Connect(bool pBoInSchema = true) const {
    TDatabaseSettings settings;
    settings.DriverName = FBoPg ? "PG" : "SQLITE";
    if (FBoPg) {
      settings.ConnInfo = PgConnInfo();
    } else {
      settings.Database = FPath;
    }
    auto db = std::make_unique<SDatabase>(settings);
    if (FBoPg && pBoInSchema) {
      const std::string schema = FSchema;
      db->SetAfterConnect([schema](SDatabase& d) { d.ExecSQL("SET search_path TO " + schema); });
    }
    db->Open();
    return db;
  }

 private:
  bool FBoPg;
  std::string FPath;
  std::string FSchema;
};

// Made by the first thread of the first benchmark that needs them; released by main, while the
// data layer is still alive.
std::once_flag gSqliteOnce, gPgOnce;
std::unique_ptr<TBenchDatabase> gSqlite, gPg;

const TBenchDatabase& Database(bool pBoPg) {
  if (pBoPg) {
    std::call_once(gPgOnce, [] { gPg = std::make_unique<TBenchDatabase>(true); });
    return *gPg;
  }
  std::call_once(gSqliteOnce, [] { gSqlite = std::make_unique<TBenchDatabase>(false); });
  return *gSqlite;
}

void RunGenerarRMT(benchmark::State& state, bool pBoPg) {
  if (pBoPg && PgConnInfo() == nullptr) {
    state.SkipWithError("VELORA_PG_CONNINFO not set");
    return;
  }
  std::unique_ptr<SDatabase> db = Database(pBoPg).Connect();
  const Variant request =
      Variant::ArrayOf({Variant(int16_t{1}), Variant("GN_DLOGF"), Variant("RMT_FLAG")});
  for (auto _ : state) benchmark::DoNotOptimize(runfiles::GenerarRMT(*db, request));
  state.SetItemsProcessed(state.iterations());
}

void BM_GenerarRMT_Sqlite(benchmark::State& state) { RunGenerarRMT(state, false); }
void BM_GenerarRMT_Pg(benchmark::State& state) { RunGenerarRMT(state, true); }

void BM_PgNextval(benchmark::State& state) {
  if (PgConnInfo() == nullptr) {
    state.SkipWithError("VELORA_PG_CONNINFO not set");
    return;
  }
  std::unique_ptr<SDatabase> db = Database(true).Connect();
  SQuery query(db.get());
  query.SQL().SetText("SELECT nextval('BENCH_SEQ') AS N");
  for (auto _ : state) {
    query.Close();
    query.Open();
    benchmark::DoNotOptimize(query.FieldByName("N").AsLargeInt());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_GenerarRMT_Sqlite)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_GenerarRMT_Pg)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PgNextval)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

void ReleaseBenchDatabases() noexcept {
  gSqlite.reset();
  gPg.reset();
}

}  // namespace velora

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  velora::ReleaseBenchDatabases();
  benchmark::Shutdown();
  return 0;
}
