// Client dataset packets: loading and saving a packet of 100,000 rows shaped like the server's
// error log (two small integers, two short codes, a date-time, a number and a message), and of
// the one-column error list that CopiarErrores reads.

#include <benchmark/benchmark.h>

#include <string>

#include <velora/data/client_dataset.h>

namespace velora {
namespace {

constexpr int kRows = 100000;

// The server log's columns, filled with varied values and a few nulls.
void FillLog(TClientDataSet& pCds) {
  pCds.AddField("COD_EMPR", TFieldType::SmallInt, 0, true);
  pCds.AddField("RMT_LOGP", TFieldType::Integer, 0, true);
  pCds.AddField("COD_USUA", TFieldType::FixedChar, 8, true);
  pCds.AddField("COD_PROG", TFieldType::FixedChar, 8, true);
  pCds.AddField("FEC_PROC", TFieldType::DateTime, 0, true);
  pCds.AddField("RMT_ERRO", TFieldType::Integer, 0, true);
  pCds.AddField("TXT_ERRO", TFieldType::Memo);
  pCds.CreateDataSet();
  const TDateTime start = CombineDateTime(EncodeDate(2024, 3, 5), EncodeTime(8, 30, 0, 0));
  for (int i = 0; i < kRows; ++i) {
    pCds.Append();
    pCds.FieldByName("COD_EMPR").SetAsInteger(1 + i % 3);
    pCds.FieldByName("RMT_LOGP").SetAsInteger(4711);
    pCds.FieldByName("COD_USUA").SetAsString("ADMIN   ");
    pCds.FieldByName("COD_PROG").SetAsString("VNMPIDUN");
    pCds.FieldByName("FEC_PROC").SetAsDateTime(TDateTime(start.Value() + i / 86400.0));
    pCds.FieldByName("RMT_ERRO").SetAsInteger(i + 1);
    if (i % 10 != 0) {
      pCds.FieldByName("TXT_ERRO")
          .SetAsString("<b>" + std::to_string(i) + ":</b>  El empleado " +
                       std::to_string(79000000 + i) +
                       " no tiene contrato vigente & su cargo \"sin asignar\"");
    }
    pCds.Post();
  }
}

void FillErrorList(TClientDataSet& pCds) {
  pCds.AddField("TEX_EROR", TFieldType::Memo);
  pCds.CreateDataSet();
  for (int i = 0; i < kRows; ++i) {
    pCds.Append();
    pCds.FieldByName("TEX_EROR")
        .SetAsString("<b>" + std::to_string(i) + ":</b>  Error al integrar el empleado");
    pCds.Post();
  }
}

template <void (*Fill)(TClientDataSet&)>
void BM_LoadPacket(benchmark::State& state) {
  TClientDataSet source;
  Fill(source);
  const std::string packet = source.SaveToXml();
  TClientDataSet cds;
  for (auto _ : state) {
    cds.LoadFromXml(packet);
    benchmark::DoNotOptimize(cds.RecordCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(packet.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
  state.counters["packet_MB"] = static_cast<double>(packet.size()) / 1e6;
}

template <void (*Fill)(TClientDataSet&)>
void BM_SavePacket(benchmark::State& state) {
  TClientDataSet cds;
  Fill(cds);
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string packet = cds.SaveToXml();
    size = packet.size();
    benchmark::DoNotOptimize(packet.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

BENCHMARK(BM_LoadPacket<FillLog>)
    ->Name("BM_LoadPacket/ServerLog100k")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePacket<FillLog>)
    ->Name("BM_SavePacket/ServerLog100k")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPacket<FillErrorList>)
    ->Name("BM_LoadPacket/ErrorList100k")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePacket<FillErrorList>)
    ->Name("BM_SavePacket/ErrorList100k")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velora

BENCHMARK_MAIN();
