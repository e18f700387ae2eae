// The error report at 10,000 and 100,000 log rows of realistic length: preparing the pages,
// writing the PDF and writing the text, each timed; maxrss_MB is the process's peak, so run one
// benchmark per process to read each one's memory:
//   build/rel/bench/report_bench --benchmark_filter='Pdf/10000'
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <velora/data/client_dataset.h>
#include <velora/gnlibre/errorlog/error_report.h>
#include <velora/report/exports.h>
#include <velora/report/report.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velora {
namespace {

double MaxRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Log rows as the integration writes them (pInRows rows; with pInPerRow above 1, the entries of
// a run appended into each row, as GrabarLog does for one log key): a bold employee code, the problems of the row; one
// in five long enough to wrap over two or three lines.
std::unique_ptr<TClientDataSet> ServerLog(int pInRows, int pInPerRow = 1) {
  auto log = std::make_unique<TClientDataSet>();
  log->AddField("TXT_ERRO", TFieldType::Memo);
  log->CreateDataSet();
  std::string row;
  for (int i = 0; i < pInRows * pInPerRow; ++i) {
    std::string text = "<b>" + std::to_string(30000000 + i * 7) +
                       ":</b>  BOX_MAIL no es un correo válido: empleado" + std::to_string(i) +
                       "@@dominio; TEL_MOVI tiene caracteres no permitidos";
    if (i % 5 == 0)
      text += "; DIR_RESI supera los 100 caracteres: Calle 45 # 12-30 Torre 3 Apartamento 1204 "
              "Conjunto Residencial Los Almendros del Norte, Barrio La Floresta, Medellín";
    row += row.empty() ? text : "\r\n" + text;
    if ((i + 1) % pInPerRow != 0) continue;
    log->Append();
    log->FieldByName("TXT_ERRO").SetAsString(row);
    log->Post();
    row.clear();
  }
  return log;
}

struct TFixture {
  explicit TFixture(int pInRows, int pInPerRow = 1) : Log(ServerLog(pInRows, pInPerRow)) {
    Company.AddField("NOM_EMPR", TFieldType::String, 100);
    Company.AddField("NIT_EMPR", TFieldType::String, 20);
    Company.CreateDataSet();
    Company.Append();
    Company.FieldByName("NOM_EMPR").SetAsString("Industrias Andinas del Valle S.A.S.");
    Company.FieldByName("NIT_EMPR").SetAsString("900.123.456-8");
    Company.Post();
    Report.Layout() = ErrorReportLayout();
    Report.Title = "Reporte Errores";
    Report.SetDataSource("QryGnEmpre", &Company);
    Report.SetDataSource("QryGnDloge", Log.get());
    Report.SetOnGetValue([](const std::string& pStName, Variant& pValue) {
      if (pStName == "gStTituloReporte") pValue = Variant("Reporte Errores");
    });
  }
  std::unique_ptr<TClientDataSet> Log;
  TClientDataSet Company;
  report::TReport Report;
};

std::filesystem::path Output(const char* pStExt) {
  return std::filesystem::temp_directory_path() /
         ("velora-report-bench-" + std::to_string(::getpid()) + pStExt);
}

void Prepare(benchmark::State& state) {
  TFixture fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) fixture.Report.PrepareReport();
  state.counters["pages"] = static_cast<double>(fixture.Report.Prepared().Pages.size());
  state.counters["maxrss_MB"] = MaxRssMb();
}

void Pdf(benchmark::State& state) {
  TFixture fixture(static_cast<int>(state.range(0)));
  fixture.Report.PrepareReport();
  const auto path = Output(".pdf");
  for (auto _ : state) report::TPdfExport().Export(fixture.Report.Prepared(), path);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  state.counters["maxrss_MB"] = MaxRssMb();
  std::filesystem::remove(path);
}

void Text(benchmark::State& state) {
  TFixture fixture(static_cast<int>(state.range(0)));
  fixture.Report.PrepareReport();
  const auto path = Output(".txt");
  for (auto _ : state) report::TSimpleTextExport().Export(fixture.Report.Prepared(), path);
  state.counters["maxrss_MB"] = MaxRssMb();
  std::filesystem::remove(path);
}

// The 10,000 entries of one run in a single log row: one band split over all its pages.
void PrepareOneRow(benchmark::State& state) {
  TFixture fixture(1, static_cast<int>(state.range(0)));
  for (auto _ : state) fixture.Report.PrepareReport();
  state.counters["pages"] = static_cast<double>(fixture.Report.Prepared().Pages.size());
  state.counters["maxrss_MB"] = MaxRssMb();
}

BENCHMARK(PrepareOneRow)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Prepare)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Pdf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Text)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace velora

BENCHMARK_MAIN();
