// quellpad-flash update --parallel with N = 1, 2, 4 and 8 boot loaders, each answering 1 ms
// after each request (RealTime clock): whether updating eight at once costs more stream time
// than updating one. The workers are forked over copies of the emulated bus
// (flash/fork_worker_launcher.h), as in the tests; each child notes, in memory shared before
// the fork, when its controller got its first request and its 0xAB (on the monotonic clock,
// which all the processes share).
//
// Printed per N: the stream time (first request of any controller to the last 0xAB), the time
// to the last verdict (the fixed 5 s wait after each run included), their ratio to N = 1, and
// the peak resident memory of each worker process (ru_maxrss from wait4; a forked worker counts
// the pages it shares with this process too).
#include <sys/mman.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/updater_state.h"
#include "flash/fork_worker_launcher.h"
#include "flash/parallel_session.h"
#include "isp/isp_packet.h"
#include "platform/emulated/virtual_controller.h"

namespace {

constexpr int kMost = 8;

struct Times {
  std::uint64_t firstRequest;  // µs on the bus clock; 0: none
  std::uint64_t runAprom;
};

std::uint32_t commandOf(const emulated::VirtualController::Request& request) {
  const auto& p = request.packet;
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

struct Figures {
  double streamSeconds = 0, verdictSeconds = 0;
  long peakKilobytes = 0;
  int exitCode = -1;
};

Figures runWith(int count, Times* times) {
  emulated::Bus& bus = emulated::Bus::instance();
  bus.reset();
  bus.setClockMode(emulated::Bus::ClockMode::RealTime);
  resetUpdaterState();
  std::vector<std::unique_ptr<emulated::VirtualController>> controllers;
  for (int i = 0; i < count; ++i) {
    controllers.push_back(std::make_unique<emulated::VirtualController>(bus));
    controllers.back()->settings().latencyMs = 1;
    controllers.back()->settings().returnDelayMs = 0;
    controllers.back()->plugInBootLoader();
    times[i] = {0, 0};
  }
  flash::ForkWorkerLauncher launcher([&](const flash::WorkerTask& task, int) {
    for (int i = 0; i < count; ++i) {
      if (controllers[i]->port() != task.port) continue;
      const auto& requests = controllers[i]->requests();
      if (requests.empty()) return;
      times[i].firstRequest = requests.front().atMicroseconds;
      for (const auto& request : requests)
        if (commandOf(request) == isp::kCmdRunAprom) times[i].runAprom = request.atMicroseconds;
    }
  });
  flash::Options options;
  options.command = flash::Options::Command::Update;
  options.parallel = true;
  options.json = true;
  flash::Output output(true, {[](const std::string&) {}, [](const std::string&) {}, false});
  flash::ParallelSession session(options, output, launcher);
  QElapsedTimer clock;
  clock.start();
  Figures figures;
  const std::uint64_t started = bus.nowMicroseconds();
  figures.exitCode = session.run();
  figures.verdictSeconds = clock.nsecsElapsed() / 1e9;
  std::uint64_t first = ~std::uint64_t{0}, last = 0;
  for (int i = 0; i < count; ++i) {
    if (times[i].firstRequest == 0 || times[i].runAprom == 0) figures.exitCode = -1;
    first = std::min(first, times[i].firstRequest);
    last = std::max(last, times[i].runAprom);
  }
  (void)started;
  figures.streamSeconds = last > first ? (last - first) / 1e6 : 0;
  for (long kilobytes : session.workerPeakKilobytes())
    figures.peakKilobytes = std::max(figures.peakKilobytes, kilobytes);
  controllers.clear();
  bus.reset();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  void* shared = mmap(nullptr, sizeof(Times) * kMost, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  Times* times = static_cast<Times*>(shared);
  std::printf(
      "flash_parallel_bench: --parallel, 1 ms per reply, forked workers (tests' launcher)\n");
  std::printf("   N   stream s  x N=1   to last verdict s  x N=1   worker peak RSS\n");
  double stream1 = 0, verdict1 = 0;
  bool allOk = true;
  for (int count : {1, 2, 4, 8}) {
    const Figures figures = runWith(count, times);
    if (figures.exitCode != 0) {
      std::fprintf(stderr, "flash_parallel_bench: N = %d ended with %d\n", count, figures.exitCode);
      allOk = false;
      continue;
    }
    if (count == 1) {
      stream1 = figures.streamSeconds;
      verdict1 = figures.verdictSeconds;
    }
    std::printf("  %2d   %7.3f   %5.2f   %17.3f   %5.2f   %6.1f MiB\n", count,
                figures.streamSeconds, figures.streamSeconds / stream1, figures.verdictSeconds,
                figures.verdictSeconds / verdict1, figures.peakKilobytes / 1024.0);
  }
  std::printf("  goal: stream time with 8 at most 1.25 x the stream time with 1\n");
  munmap(shared, sizeof(Times) * kMost);
  return allOk ? 0 : 1;
}
