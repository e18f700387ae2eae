// Error log throughput: cached entries against a raw prepared INSERT loop on the same database,
// plain entries with distinct keys and with one key, and CopiarErrores of a large packet.
// SQLite always (a file in the temporary folder); PostgreSQL too when VELORA_PG_CONNINFO is set.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velora/data/client_dataset.h>
#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/gnlibre/errorlog/client_error_list.h>
#include <velora/gnlibre/errorlog/error_log.h>
#include <velora/platform/clock.h>
#include "tests/gnlibre/errorlog/log_holder.h"
#include "tests/gnlibre/errorlog/log_test_db.h"

namespace velora {
namespace {

const std::string kEntry =
    "Error al procesar el empleado 12345: el contrato no tiene cargo asignado";

using testing::TLogHolder;

// A database of its own with the suite's tables and the log's program, dropped at the end.
class TBenchDb : public testing::TLogTestDb {
 public:
  explicit TBenchDb(bool pBoPg) : TLogTestDb(pBoPg ? "PG" : "SQLITE", "errlog_bench") {
    AddProgram("VNMPIDUN");
  }
  void Clear() { Exec("DELETE FROM GN_DLOGE"); }
};

// pBoNoSync: SQLite only, on a connection whose commits do not wait for the disk (the
// Synchronous setting at NORMAL), to tell the cost of the per-batch commit from the cost of the
// cache itself.
void BM_CachedGrabarLog(benchmark::State& state, bool pBoPg, bool pBoNoSync) {
  TBenchDb db(pBoPg);
  TDatabaseSettings settings = db.Settings();
  if (pBoNoSync) settings.Synchronous = TSqliteSynchronous::Normal;
  SDatabase connection(settings);
  TLogHolder h;
  h.FLog.InicLogCache("VNMPIDUN", 1, 4711, connection, "ADMIN", Now(), "", 0);
  int64_t code = 0;
  for (auto _ : state) h.FLog.GrabarLog(Variant(++code), kEntry);
  h.FLog.AplicarLogCache();
  state.SetItemsProcessed(state.iterations());
}

// The limit: one INSERT prepared once by the driver and run once per entry, all in one
// transaction; the same columns and values as a cached row.
void BM_RawPreparedInsert(benchmark::State& state, bool pBoPg) {
  TBenchDb db(pBoPg);
  TDriverConnection& connection = db.Db().DriverConnection();
  std::string text =
      "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, "
      "COD_USUA, COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO) VALUES (";
  for (std::size_t i = 1; i <= 10; ++i) text += connection.Placeholder(i) + (i < 10 ? ", " : ")");
  const std::unique_ptr<TDriverStatement> statement = connection.Prepare(text, 10);
  const TDateTime now = Now();
  std::vector<TDriverParam> params{{ftString, Variant("ADMIN")},
                                   {ftDateTime, Variant(now)},
                                   {ftString, Variant("A")},
                                   {ftSmallint, Variant(int16_t{1})},
                                   {ftInteger, Variant(int32_t{4711})},
                                   {ftString, Variant("ADMIN")},
                                   {ftString, Variant("VNMPIDUN")},
                                   {ftDateTime, Variant(now)},
                                   {ftInteger, Variant(int32_t{0})},
                                   {ftString, Variant()}};
  db.Db().StartTransaction();
  int64_t code = 0;
  for (auto _ : state) {
    params[1].Value = Variant(Now());
    params[9].Value = Variant("<b>" + std::to_string(++code) + ":</b>  " + kEntry);
    statement->Execute(params);
  }
  db.Db().Commit();
  state.SetItemsProcessed(state.iterations());
}

// Plain mode, each entry a key of its own: count and insert.
void BM_PlainDistinctKeys(benchmark::State& state, bool pBoPg) {
  TBenchDb db(pBoPg);
  TLogHolder h;
  h.FLog.InicLog("VNMPIDUN", 1, 4711, db.Db(), "ADMIN", Now(), "", 0);
  for (auto _ : state) {
    ++h.gInRmtThrd;
    h.FLog.GrabarLog(Variant(int32_t{7}), kEntry);
  }
  state.SetItemsProcessed(state.iterations());
}

// Plain mode, one key: count and append; the row is renewed every 200 entries so that the
// figure is not dominated by an ever longer text.
void BM_PlainOneKey(benchmark::State& state, bool pBoPg) {
  TBenchDb db(pBoPg);
  TLogHolder h;
  h.FLog.InicLog("VNMPIDUN", 1, 4711, db.Db(), "ADMIN", Now(), "", 0);
  int64_t n = 0;
  for (auto _ : state) {
    if (++n % 200 == 0) {
      state.PauseTiming();
      db.Clear();
      state.ResumeTiming();
    }
    h.FLog.GrabarLog(Variant(int32_t{7}), kEntry);
  }
  state.SetItemsProcessed(state.iterations());
}

long MaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A packet of pInRows entries "<b>i:</b>  kEntry", in the layer's own format: one row is
// written by the client dataset and repeated with its number changed, so that building the
// packet leaves no peak of its own in the process's memory.
std::string LargePacket(int pInRows) {
  constexpr std::string_view kMark = "@@N@@";
  std::string sample;
  {
    TClientDataSet aux;
    aux.AddField("TEX_EROR", TFieldType::Memo);
    aux.CreateDataSet();
    aux.Append();
    aux.FieldByName("TEX_EROR").SetAsString("<b>" + std::string(kMark) + ":</b>  " + kEntry);
    aux.Post();
    sample = aux.SaveToXml();
  }
  const std::size_t rowStart = sample.find("<ROW ");
  const std::size_t rowEnd = sample.find("</ROWDATA>");
  const std::size_t mark = sample.find(kMark);
  const std::string before = sample.substr(rowStart, mark - rowStart);
  const std::string after = sample.substr(mark + kMark.size(), rowEnd - mark - kMark.size());
  std::string packet = sample.substr(0, rowStart);
  packet.reserve(static_cast<std::size_t>(pInRows) * (before.size() + after.size() + 6) +
                 sample.size());
  for (int i = 0; i < pInRows; ++i) {
    packet += before;
    packet += std::to_string(i);
    packet += after;
  }
  packet += sample.substr(rowEnd);
  return packet;
}

void BM_CopiarErrores100k(benchmark::State& state) {
  const std::string packet = LargePacket(100000);
  const long rssBefore = MaxRssKb();
  for (auto _ : state) {
    bool boIndErro = false;
    TClientErrorList list(boIndErro);
    list.Reset();
    list.CopiarErrores(packet);
    if (list.CdsRptErrores()->RecordCount() != 100000) state.SkipWithError("rows lost");
  }
  state.counters["packet_MB"] = static_cast<double>(packet.size()) / 1e6;
  state.counters["maxrss_MB_before"] = static_cast<double>(rssBefore) / 1024.0;
  state.counters["maxrss_MB"] = static_cast<double>(MaxRssKb()) / 1024.0;
  state.counters["peak_growth_MB"] = static_cast<double>(MaxRssKb() - rssBefore) / 1024.0;
  state.SetItemsProcessed(state.iterations() * 100000);
}

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  using namespace velora;
  const bool boPg = testing::TestPgConnInfo() != nullptr;
  // A fixed count: one run of the function, so that the peak before it is its own baseline;
  // first, before the database runs raise the peak.
  benchmark::RegisterBenchmark("CopiarErrores100k", BM_CopiarErrores100k)
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  for (bool pg : {false, true}) {
    if (pg && !boPg) continue;
    const std::string suffix = pg ? "/PG" : "/SQLITE";
    benchmark::RegisterBenchmark(("CachedGrabarLog" + suffix).c_str(), BM_CachedGrabarLog, pg,
                                 false)
        ->MinTime(1.0)
        ->UseRealTime();
    if (!pg) {
      benchmark::RegisterBenchmark("CachedGrabarLog/SQLITE_SYNC_NORMAL", BM_CachedGrabarLog, false,
                                   true)
          ->MinTime(1.0)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark(("RawPreparedInsert" + suffix).c_str(), BM_RawPreparedInsert, pg)
        ->MinTime(1.0)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("PlainDistinctKeys" + suffix).c_str(), BM_PlainDistinctKeys, pg)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("PlainOneKey" + suffix).c_str(), BM_PlainOneKey, pg)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
