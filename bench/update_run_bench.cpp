// A whole Update run through the window against the virtual controller with a 2 ms reply
// latency: wall time against what the device's pace allows, and the host CPU it costs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "core/updater_state.h"
#include "platform/emulated/virtual_controller.h"
#include "ui/main_form.h"

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_UpdateRun(benchmark::State& run) {
  emulated::Bus& bus = emulated::Bus::instance();
  bus.reset();
  bus.setClockMode(emulated::Bus::ClockMode::RealTime);
  emulated::VirtualController controller(bus);
  controller.settings().latencyMs = 2;
  resetUpdaterState();
  TForm1 form;
  std::size_t exchanges = 0;
  double cpu = 0, wall = 0;
  for (auto _ : run) {
    run.PauseTiming();
    controller.plugInBootLoader();
    controller.clearRequests();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    form.Timer3->stop();
    form.Timer2->stop();
    run.ResumeTiming();

    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    form.Button3Click();
    wall += clock.nsecsElapsed() / 1e9;
    cpu += cpuSeconds() - cpuBefore;

    run.PauseTiming();
    if (!state.updateOk) run.SkipWithError("the run failed");
    exchanges = controller.requests().size();
    form.Timer3->stop();
    form.Timer3Timer();
    form.Timer2->stop();
    controller.unplug();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    run.ResumeTiming();
  }
  const double runs = static_cast<double>(run.iterations());
  // The device's own pace: every exchange waits for one 2 ms reply; "run APROM" has none.
  // The connect sequence also waits 100 ms for the boot loader to settle.
  const double paceSeconds = 0.100 + (static_cast<double>(exchanges) - 1) * 0.002;
  run.counters["exchanges"] = static_cast<double>(exchanges);
  run.counters["pace_s"] = paceSeconds;
  run.counters["wall_over_pace_pct"] = 100.0 * ((wall / runs) / paceSeconds - 1.0);
  run.counters["cpu_pct_of_wall"] = 100.0 * cpu / wall;
  form.close();
  bus.reset();
}
BENCHMARK(BM_UpdateRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
