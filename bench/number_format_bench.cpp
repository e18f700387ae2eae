// The number formatter against snprintf on the same payroll-sized values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <velora/platform/number_format.h>

namespace {

// Times velora's FormatFloat and FloatToStr beside snprintf, one value per iteration. The
// benchmarks share one table of 1,000 doubles, built on the first call and fixed by the seed, so
// they format the same numbers in the same order. Each fetches the table before its loop, which
// keeps the building out of the timing, and then walks it round and round by index.
const std::vector<double>& PayrollValues() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(42);
    std::uniform_int_distribution<long long> cents(10'000, 500'000'000);  // 100.00 .. 5,000,000.00
    std::vector<double> result;
    // The extra 0.001 leaves a third decimal for the formats to round away: 12,345 cents become
    // about 123.451, which two decimals show as 123.45.
    for (int i = 0; i < 1000; ++i)
      result.push_back(static_cast<double>(cents(random)) / 100.0 + 0.001);
    return result;
  }();
  return values;
}

void BM_FormatFloatGrouped(benchmark::State& pState) {
  const velora::TFormatSettings settings;
  const auto& values = PayrollValues();
  std::size_t i = 0;
  for (auto _ : pState) {
    // The string is made and destroyed inside the loop, so its cost is part of the time.
    std::string text = velora::FormatFloat("#,##0.00", values[i], settings);
    benchmark::DoNotOptimize(text);
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_FormatFloatGrouped);

void BM_FormatFloatPlain(benchmark::State& pState) {
  const velora::TFormatSettings settings;
  const auto& values = PayrollValues();
  std::size_t i = 0;
  for (auto _ : pState) {
    std::string text = velora::FormatFloat("0.00", values[i], settings);
    benchmark::DoNotOptimize(text);
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_FormatFloatPlain);

// snprintf into a buffer, without making a std::string of it.
void BM_SnprintfFixed2(benchmark::State& pState) {
  const auto& values = PayrollValues();
  std::size_t i = 0;
  char buffer[64];
  for (auto _ : pState) {
    const int length = std::snprintf(buffer, sizeof buffer, "%.2f", values[i]);
    benchmark::DoNotOptimize(length);
    // Marking the buffer as used, besides the length, keeps the compiler from dropping the written
    // text.
    benchmark::DoNotOptimize(buffer);
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_SnprintfFixed2);

void BM_FloatToStr(benchmark::State& pState) {
  const velora::TFormatSettings settings;
  const auto& values = PayrollValues();
  std::size_t i = 0;
  for (auto _ : pState) {
    std::string text = velora::FloatToStr(values[i], settings);
    benchmark::DoNotOptimize(text);
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_FloatToStr);

void BM_SnprintfGeneral15(benchmark::State& pState) {
  const auto& values = PayrollValues();
  std::size_t i = 0;
  char buffer[64];
  for (auto _ : pState) {
    // Fifteen significant digits without trailing zeros: 123.451 stays 123.451, where the fixed
    // format gives 123.45.
    const int length = std::snprintf(buffer, sizeof buffer, "%.15g", values[i]);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(buffer);
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_SnprintfGeneral15);

}  // namespace

BENCHMARK_MAIN();
