// Client dataset packets: loading and saving packets of 100,000 and 1,000,000 rows shaped like
// the server's error log (two small integers, two short codes, a date-time, a number and a
// message) and like the one-column error list that CopiarErrores reads; CopiarErrores itself;
// and two packets that a reader slow in the number of fields would take minutes over: 8,000
// fields by 200 rows with the attributes in reverse order, and 100,000 FIELD elements.
//
// Every allocation of the process is counted (malloc and its kin, so that the allocations of
// any library the reader uses count too). Each benchmark reports its peak of live heap bytes
// above the level before it ran, as a multiple of the packet's size (peak_x_packet), and
// ns_per_row, the time of one row.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <velora/data/client_dataset.h>
#include <velora/gnlibre/errorlog/client_error_list.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::atomic<int64_t> gInLiveBytes{0};
std::atomic<int64_t> gInPeakBytes{0};

void CountAllocation(void* pPtr) noexcept {
  if (pPtr == nullptr) return;
  const int64_t live = gInLiveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(pPtr))) +
                       static_cast<int64_t>(malloc_usable_size(pPtr));
  int64_t peak = gInPeakBytes.load(std::memory_order_relaxed);
  while (live > peak && !gInPeakBytes.compare_exchange_weak(peak, live)) {
  }
}

void CountRelease(void* pPtr) noexcept {
  if (pPtr != nullptr) gInLiveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(pPtr)));
}

}  // namespace

extern "C" {
void* __libc_malloc(std::size_t pInSize);
void* __libc_calloc(std::size_t pInCount, std::size_t pInSize);
void* __libc_realloc(void* pPtr, std::size_t pInSize);
void* __libc_memalign(std::size_t pInAlignment, std::size_t pInSize);
void __libc_free(void* pPtr);

void* malloc(std::size_t pInSize) noexcept {
  void* ptr = __libc_malloc(pInSize);
  CountAllocation(ptr);
  return ptr;
}
void* calloc(std::size_t pInCount, std::size_t pInSize) noexcept {
  void* ptr = __libc_calloc(pInCount, pInSize);
  CountAllocation(ptr);
  return ptr;
}
void* realloc(void* pPtr, std::size_t pInSize) noexcept {
  CountRelease(pPtr);
  void* ptr = __libc_realloc(pPtr, pInSize);
  // A failed realloc leaves the old block in place.
  CountAllocation(ptr != nullptr || pInSize == 0 ? ptr : pPtr);
  return ptr;
}
void* memalign(std::size_t pInAlignment, std::size_t pInSize) noexcept {
  void* ptr = __libc_memalign(pInAlignment, pInSize);
  CountAllocation(ptr);
  return ptr;
}
void* aligned_alloc(std::size_t pInAlignment, std::size_t pInSize) noexcept {
  return memalign(pInAlignment, pInSize);
}
int posix_memalign(void** pPtr, std::size_t pInAlignment, std::size_t pInSize) noexcept {
  *pPtr = memalign(pInAlignment, pInSize);
  return *pPtr == nullptr ? 12 /* ENOMEM */ : 0;
}
void free(void* pPtr) noexcept {
  CountRelease(pPtr);
  __libc_free(pPtr);
}
}

namespace velora {
namespace {

// The peak of live heap bytes between its construction and Growth(), above the level at its
// construction.
class TPeakMeter {
 public:
  TPeakMeter() noexcept : FBase(gInLiveBytes.load()) { gInPeakBytes.store(FBase); }
  double Growth() const noexcept { return static_cast<double>(gInPeakBytes.load() - FBase); }

 private:
  int64_t FBase;
};

// The server log's columns, filled with varied values and a few nulls.
void FillLog(TClientDataSet& pCds, int pInRows) {
  pCds.AddField("COD_EMPR", TFieldType::SmallInt, 0, true);
  pCds.AddField("RMT_LOGP", TFieldType::Integer, 0, true);
  pCds.AddField("COD_USUA", TFieldType::FixedChar, 8, true);
  pCds.AddField("COD_PROG", TFieldType::FixedChar, 8, true);
  pCds.AddField("FEC_PROC", TFieldType::DateTime, 0, true);
  pCds.AddField("RMT_ERRO", TFieldType::Integer, 0, true);
  pCds.AddField("TXT_ERRO", TFieldType::Memo);
  pCds.CreateDataSet();
  TField& codEmpr = pCds.Fields(0);
  TField& rmtLogp = pCds.Fields(1);
  TField& codUsua = pCds.Fields(2);
  TField& codProg = pCds.Fields(3);
  TField& fecProc = pCds.Fields(4);
  TField& rmtErro = pCds.Fields(5);
  TField& txtErro = pCds.Fields(6);
  const TDateTime start = CombineDateTime(EncodeDate(2024, 3, 5), EncodeTime(8, 30, 0, 0));
  for (int i = 0; i < pInRows; ++i) {
    pCds.Append();
    codEmpr.SetAsInteger(1 + i % 3);
    rmtLogp.SetAsInteger(4711);
    codUsua.SetAsString("ADMIN   ");
    codProg.SetAsString("VNMPIDUN");
    fecProc.SetAsDateTime(TDateTime(start.Value() + i / 86400.0));
    rmtErro.SetAsInteger(i + 1);
    if (i % 10 != 0) {
      txtErro.SetAsString("<b>" + std::to_string(i) + ":</b>  El empleado " +
                          std::to_string(79000000 + i) +
                          " no tiene contrato vigente & su cargo \"sin asignar\"");
    }
    pCds.Post();
  }
}

void FillErrorList(TClientDataSet& pCds, int pInRows) {
  pCds.AddField("TEX_EROR", TFieldType::Memo);
  pCds.CreateDataSet();
  TField& texEror = pCds.Fields(0);
  for (int i = 0; i < pInRows; ++i) {
    pCds.Append();
    texEror.SetAsString("<b>" + std::to_string(i) + ":</b>  Error al integrar el empleado");
    pCds.Post();
  }
}

using TFill = void (*)(TClientDataSet&, int);

std::string PacketOf(TFill pFill, int pInRows) {
  TClientDataSet source;
  pFill(source, pInRows);
  return source.SaveToXml();
}

void Report(benchmark::State& state, std::size_t pInPacketSize, int64_t pInRows, double pExPeak) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(pInPacketSize));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pInRows);
  state.counters["packet_MB"] = static_cast<double>(pInPacketSize) / 1e6;
  state.counters["peak_x_packet"] = pExPeak / static_cast<double>(pInPacketSize);
  // Time over rows in billions: the inverted rate is nanoseconds per row.
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(pInRows) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each iteration loads into a new dataset, so that the peak is that of one load.
void BM_LoadPacket(benchmark::State& state, TFill pFill) {
  const int rows = static_cast<int>(state.range(0));
  const std::string packet = PacketOf(pFill, rows);
  TPeakMeter meter;
  for (auto _ : state) {
    TClientDataSet cds;
    cds.LoadFromXml(packet);
    if (cds.RecordCount() != rows) state.SkipWithError("rows lost");
  }
  Report(state, packet.size(), rows, meter.Growth());
}

void BM_SavePacket(benchmark::State& state, TFill pFill) {
  const int rows = static_cast<int>(state.range(0));
  TClientDataSet cds;
  pFill(cds, rows);
  std::size_t size = 0;
  std::size_t capacity = 0;
  TPeakMeter meter;
  for (auto _ : state) {
    const std::string packet = cds.SaveToXml();
    size = packet.size();
    capacity = packet.capacity();
    benchmark::DoNotOptimize(packet.data());
  }
  Report(state, size, rows, meter.Growth());
  state.counters["capacity_x_size"] = static_cast<double>(capacity) / static_cast<double>(size);
}

// The peak includes the list that CopiarErrores fills, which outlives the call.
void BM_CopiarErrores(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string packet = PacketOf(FillErrorList, rows);
  TPeakMeter meter;
  for (auto _ : state) {
    bool boIndErro = false;
    TClientErrorList list(boIndErro);
    list.Reset();
    list.CopiarErrores(packet);
    if (list.CdsRptErrores()->RecordCount() != rows) state.SkipWithError("rows lost");
  }
  Report(state, packet.size(), rows, meter.Growth());
}

// 8,000 integer fields and 200 rows whose attributes come in reverse order (16 MB).
std::string WideReversePacket() {
  constexpr int kFields = 8000;
  constexpr int kRows = 200;
  std::string packet =
      R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)";
  for (int f = 0; f < kFields; ++f)
    packet += "<FIELD attrname=\"F" + std::to_string(f) + "\" fieldtype=\"i4\"/>";
  packet += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
  for (int r = 0; r < kRows; ++r) {
    packet += "<ROW";
    for (int f = kFields - 1; f >= 0; --f)
      packet += " F" + std::to_string(f) + "=\"" + std::to_string(r % 100) + '"';
    packet += "/>";
  }
  packet += "</ROWDATA></DATAPACKET>";
  return packet;
}

// 100,000 FIELD elements and one row (4 MB).
std::string ManyFieldsPacket() {
  constexpr int kFields = 100000;
  std::string packet =
      R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)";
  for (int f = 0; f < kFields; ++f)
    packet += "<FIELD attrname=\"F" + std::to_string(f) + "\" fieldtype=\"i4\"/>";
  packet += "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW F0=\"1\" F99999=\"2\"/></ROWDATA>";
  packet += "</DATAPACKET>";
  return packet;
}

void BM_LoadWide(benchmark::State& state, std::string (*pMake)(), int pInRows) {
  const std::string packet = pMake();
  TPeakMeter meter;
  for (auto _ : state) {
    TClientDataSet cds;
    cds.LoadFromXml(packet);
    if (cds.RecordCount() != pInRows) state.SkipWithError("rows lost");
  }
  Report(state, packet.size(), pInRows, meter.Growth());
}

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  using namespace velora;
  for (int rows : {100000, 1000000}) {
    const std::string suffix = rows == 100000 ? "100k" : "1M";
    const int iterations = rows == 100000 ? 10 : 2;
    benchmark::RegisterBenchmark(("BM_LoadPacket/ServerLog" + suffix).c_str(), BM_LoadPacket,
                                 FillLog)
        ->Arg(rows)
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_SavePacket/ServerLog" + suffix).c_str(), BM_SavePacket,
                                 FillLog)
        ->Arg(rows)
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_LoadPacket/ErrorList" + suffix).c_str(), BM_LoadPacket,
                                 FillErrorList)
        ->Arg(rows)
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_SavePacket/ErrorList" + suffix).c_str(), BM_SavePacket,
                                 FillErrorList)
        ->Arg(rows)
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_CopiarErrores/" + suffix).c_str(), BM_CopiarErrores)
        ->Arg(rows)
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_LoadPacket/Fields8000Rows200Reversed", BM_LoadWide,
                               WideReversePacket, 200)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_LoadPacket/Fields100000", BM_LoadWide, ManyFieldsPacket, 1)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
