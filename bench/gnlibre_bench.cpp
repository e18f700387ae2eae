// Speed of the library's pure services; each should stay well under a microsecond a call.

#include <benchmark/benchmark.h>

#include <string>

#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/platform/format_settings.h>

namespace velora {
namespace {

const TDtmGnLibre gLib;

void BM_TimeEllapsed(benchmark::State& pState) {
  const TDateTime start = CombineDateTime(EncodeDate(2024, 3, 5), EncodeTime(8, 0, 0, 0));
  const TDateTime end(start.Value() + 1.0 + 2.0 / 24 + 3.0 / 1440 + 4.9 / 86400);
  for (auto _ : pState) benchmark::DoNotOptimize(gLib.TimeEllapsed(start, end));
}
BENCHMARK(BM_TimeEllapsed);

void BM_DiasEntreA(benchmark::State& pState) {
  const TDateTime start = EncodeDate(2023, 3, 10);
  const TDateTime end = EncodeDate(2024, 8, 5);
  for (auto _ : pState) benchmark::DoNotOptimize(gLib.DiasEntre(start, end, "A"));
}
BENCHMARK(BM_DiasEntreA);

void BM_DiasEntreC(benchmark::State& pState) {
  const TDateTime start = EncodeDate(2023, 2, 28);
  const TDateTime end = EncodeDate(2024, 2, 28);  // the February special case
  for (auto _ : pState) benchmark::DoNotOptimize(gLib.DiasEntre(start, end, "C"));
}
BENCHMARK(BM_DiasEntreC);

void BM_SumaAFecha(benchmark::State& pState) {
  const TDateTime start = EncodeDate(2024, 1, 31);
  const char32_t unit = static_cast<char32_t>(pState.range(0));
  for (auto _ : pState) benchmark::DoNotOptimize(gLib.SumaAFecha(1, unit, start, false));
}
BENCHMARK(BM_SumaAFecha)->Arg('M')->Arg('D');

void BM_FormatearFecha(benchmark::State& pState) {
  const TScopedFormatSettings locale(TFormatSettings::Invariant());
  const TDateTime fecha = EncodeDate(2024, 3, 5);
  for (auto _ : pState) benchmark::DoNotOptimize(gLib.FormatearFecha(fecha, "dd/mm/yyyy"));
}
BENCHMARK(BM_FormatearFecha);

void BM_RedondearVenez(benchmark::State& pState) {
  long double value = 12.3449L;
  for (auto _ : pState) {
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(gLib.RedondearVenez(value));
  }
}
BENCHMARK(BM_RedondearVenez);

// The unit is built by squaring, so the cost grows with the bits of the exponent.
void BM_RedondearFloat(benchmark::State& pState) {
  const auto power = static_cast<int16_t>(pState.range(0));
  long double value = 567.891L;
  for (auto _ : pState) {
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(gLib.RedondearFloat(value, power));
  }
}
BENCHMARK(BM_RedondearFloat)->Arg(-2)->Arg(3)->Arg(-4000);

// A text that is no number is answered without an exception.
void BM_EsNumero(benchmark::State& pState) {
  const TScopedFormatSettings locale(TFormatSettings::Invariant());
  const Variant value(pState.range(0) == 0 ? "12.5" : "abc");
  for (auto _ : pState) benchmark::DoNotOptimize(gLib.EsNumero(value));
}
BENCHMARK(BM_EsNumero)->ArgName("text")->Arg(0)->Arg(1);

// Padding a code (fill in front) and cutting a text with a two-byte character (last three kept).
void BM_CorregirLongitud(benchmark::State& pState) {
  const bool pad = pState.range(0) == 0;
  const int16_t length = pad ? 10 : 3;
  const std::string text = pad ? "12345" : "añoso";
  const char32_t side = pad ? U'D' : U'I';
  for (auto _ : pState) {
    benchmark::DoNotOptimize(gLib.CorregirLongitud(length, text, side, U'0', U'D'));
  }
}
BENCHMARK(BM_CorregirLongitud)->ArgName("cut")->Arg(0)->Arg(1);

}  // namespace
}  // namespace velora

BENCHMARK_MAIN();
