// The host's CPU while a run waits: the plug-in loaded with dlopen as velora-host loads it, its
// form driven like a user (creation type, query by example, Accept) against the in-process
// server on a demo database, which integrates 20 employees into a slow HTTP business service
// (1.5 s a create: a run of some 30 s). Reported per run: the CPU of the window's thread (the
// host's own) and of the whole process (with the worker thread, the in-process server and the
// fake service), as a share of one core over the run's wall time.
//   build/rel/bench/host_cpu_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <string>

#include <velora/framework/connection_settings.h>
#include <velora/framework/session.h>
#include <velora/platform/settings_layers.h>

#include "apps/velora-host/plugin_library.h"
#include "tests/integration/fake_business_service.h"
#include "tests/support/form_driver.h"
#include "tests/support/suite_server.h"

namespace velora {
namespace {

constexpr int kEmployees = 20;
constexpr std::chrono::milliseconds kCreateDelay{1500};

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& pTime) {
    return static_cast<double>(pTime.tv_sec) + static_cast<double>(pTime.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void HostWhileARunWaits(benchmark::State& pState) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // read by Qt itself
  int argc = 1;
  char arg0[] = "host_cpu_bench";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  testing::TSuiteServer server(testing::TBackend::Sqlite, "host-cpu",
                               testing::SmallDemo(kEmployees));
  testing::TFakeBusinessService service;
  service.SetCredentials("velora", "clave-del-servicio");
  service.SetCreateDelay(kCreateDelay);
  // The program's settings, as velora-host hands them to the plug-in: the suite server's
  // environment, the fake service as the business system, and no call log unless asked for.
  TConnectionSettings connection = TConnectionSettings::Load({{}, TEnvironment::OfProcess(), {}});
  TSettingsSources& sources = connection.Sources;
  const std::string name = "host_cpu_bench";
  sources.Options.push_back({"BusinessSystem", "Target", "http", name});
  sources.Options.push_back({"BusinessSystem", "Url", service.Url(), name});
  sources.Options.push_back({"BusinessSystem", "User", "velora", name});
  sources.Environment.Set("VELORA_BS_PASSWORD", "clave-del-servicio");  // secrets: environment
  if (!sources.Environment.Get("VELORA_INPROC_LOG"))
    sources.Options.push_back({"InProc", "Log", "off", name});
  Session().gConnection = std::move(connection);

  double uiCpu = 0, processCpu = 0, wall = 0;
  for (auto _ : pState) {
    TPluginLibrary plugin(VELORA_PLUGIN_LIBRARY);
    THostSession session;
    session.Usuario = "ADMIN";
    session.Clave = testing::kSuitePassword;
    QWidget* form = QWidget::find(static_cast<WId>(plugin.Load(session)));
    double ui0 = 0, process0 = 0;
    std::chrono::steady_clock::time_point start;
    bool started = false;
    // Measured from just before Accept to its return: the run's wait and its summary.
    const std::vector<std::string> boxes = testing::RunThroughTheForm(form, kEmployees, [&] {
      if (!started) {
        started = true;
        ui0 = ThreadCpuSeconds();
        process0 = ProcessCpuSeconds();
        start = std::chrono::steady_clock::now();
        return;
      }
      wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      uiCpu += ThreadCpuSeconds() - ui0;
      processCpu += ProcessCpuSeconds() - process0;
    });
    if (boxes.empty() || boxes.back().find("Proceso Terminado") == std::string::npos)
      pState.SkipWithError(boxes.empty() ? "sin resumen" : boxes.back().c_str());
    plugin.Unload();
  }
  pState.counters["wall_s"] = wall / static_cast<double>(pState.iterations());
  pState.counters["ui_thread_cpu_pct"] = 100.0 * uiCpu / wall;
  pState.counters["process_cpu_pct"] = 100.0 * processCpu / wall;
}

BENCHMARK(HostWhileARunWaits)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace velora

BENCHMARK_MAIN();
