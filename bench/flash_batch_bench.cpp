// A batch of 10 updates through quellpad-flash's session against the virtual controller at a
// real boot loader's pace (2 ms per reply), beside the window's own runs of the same update
// (10 before the batch, 10 after it):
// the terminal front end must cost no time of its own. Prints the median time per controller
// of each and their ratio.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/updater_state.h"
#include "flash/session.h"
#include "platform/emulated/virtual_controller.h"
#include "ui/main_form.h"

namespace {

constexpr int kControllers = 10;
constexpr std::uint32_t kReplyLatencyMs = 2;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A controller the bench puts on the bus: in its boot loader, back in normal use at once after
// "run APROM", so that neither front end waits for the chip's restart.
std::unique_ptr<emulated::VirtualController> nextController(emulated::Bus& bus) {
  auto controller = std::make_unique<emulated::VirtualController>(bus);
  controller->settings().latencyMs = kReplyLatencyMs;
  controller->settings().returnDelayMs = 0;
  controller->plugInBootLoader();
  return controller;
}

// The window's Update click, once per controller, timed as bench/update_run_bench times it.
std::vector<double> windowRuns(emulated::Bus& bus) {
  resetUpdaterState();
  TForm1 form;
  std::vector<double> seconds;
  for (int i = 0; i < kControllers; ++i) {
    auto controller = nextController(bus);
    for (int n = 0; n < 5; ++n) QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    form.Button3Click();
    seconds.push_back(clock.nsecsElapsed() / 1e9);
    if (!state.updateOk) std::fprintf(stderr, "window run %d failed\n", i);
    form.Timer3->stop();
    form.Timer3Timer();
    form.Timer2->stop();
    controller->unplug();
    for (int n = 0; n < 5; ++n) QCoreApplication::processEvents();
  }
  form.close();
  return seconds;
}

// quellpad-flash update --batch: each controller's time from the one before it (the first's
// from the start), waiting and result check included.
std::vector<double> batchRuns(emulated::Bus& bus, double* cpu) {
  resetUpdaterState();
  flash::Options options;
  options.command = flash::Options::Command::Update;
  options.batch = true;
  options.json = true;
  options.waitSeconds = 0;  // after the tenth, the batch ends
  std::vector<double> seconds;
  std::unique_ptr<emulated::VirtualController> controller = nextController(bus);
  QElapsedTimer clock;
  flash::Output output(true,
                       {[&](const std::string& text) {
                          if (text.find("\"event\":\"controller\"") == std::string::npos) return;
                          if (text.find("\"result\":\"success\"") == std::string::npos)
                            std::fprintf(stderr, "batch: %s", text.c_str());
                          seconds.push_back(clock.nsecsElapsed() / 1e9);
                          clock.restart();
                          controller->unplug();
                          if (static_cast<int>(seconds.size()) < kControllers)
                            controller = nextController(bus);
                        },
                        [](const std::string& text) { std::fputs(text.c_str(), stderr); }, false});
  flash::Session session(options, output);
  const double cpuBefore = cpuSeconds();
  clock.start();
  const int code = session.run();
  *cpu = cpuSeconds() - cpuBefore;
  if (code != 0) std::fprintf(stderr, "batch ended with exit code %d\n", code);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  emulated::Bus& bus = emulated::Bus::instance();
  bus.reset();
  bus.setClockMode(emulated::Bus::ClockMode::RealTime);

  // The window's runs before and after the batch, so that a machine whose load drifts
  // during the bench weighs on both sides alike.
  std::vector<double> window = windowRuns(bus);
  double batchCpu = 0;
  const std::vector<double> batch = batchRuns(bus, &batchCpu);
  const std::vector<double> after = windowRuns(bus);
  window.insert(window.end(), after.begin(), after.end());
  bus.reset();
  if (window.size() != 2 * kControllers || batch.size() != kControllers) {
    std::fprintf(stderr, "flash_batch_bench: %zu window runs, %zu batch updates\n", window.size(),
                 batch.size());
    return 1;
  }
  double batchTotal = 0;
  for (double s : batch) batchTotal += s;
  const double windowMedian = median(window), batchMedian = median(batch);
  std::printf("flash_batch_bench: %d controllers at %u ms per reply\n", kControllers,
              kReplyLatencyMs);
  std::printf("  window run (Update click)        median %.3f s  (min %.3f, max %.3f)\n",
              windowMedian, *std::min_element(window.begin(), window.end()),
              *std::max_element(window.begin(), window.end()));
  std::printf("  quellpad-flash --batch, each     median %.3f s  (min %.3f, max %.3f)\n",
              batchMedian, *std::min_element(batch.begin(), batch.end()),
              *std::max_element(batch.begin(), batch.end()));
  std::printf("  batch per controller / window run: %+.2f %%  (target within 2 %%)\n",
              100.0 * (batchMedian / windowMedian - 1.0));
  std::printf("  batch of %d: %.2f s wall, host CPU %.1f %% of it\n", kControllers, batchTotal,
              100.0 * batchCpu / batchTotal);
  return 0;
}
