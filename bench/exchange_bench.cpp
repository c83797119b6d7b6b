// One ISP exchange against the virtual boot loader: host CPU time and wall time per exchange,
// with no reply latency and with the 2 ms a real device's USB frames take.
#include <benchmark/benchmark.h>

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "hid/report_exchange.h"
#include "isp/isp_commands.h"
#include "platform/emulated/virtual_controller.h"

namespace {

void BM_Exchange(benchmark::State& run) {
  emulated::Bus& bus = emulated::Bus::instance();
  bus.reset();
  bus.setClockMode(emulated::Bus::ClockMode::RealTime);  // latencies take real time here
  emulated::VirtualController controller(bus);
  controller.settings().latencyMs = static_cast<std::uint32_t>(run.range(0));
  controller.plugInBootLoader();
  resetUpdaterState();
  initExchange();
  state.deviceHandle = openHidDevice(kLoaderVendorId, kLoaderProductId);
  state.currentCommand = 0xA6;
  for (auto _ : run) {
    if (!syncPacketNumber()) {
      run.SkipWithError("exchange failed");
      break;
    }
    if (controller.requests().size() > 100000) controller.clearRequests();
  }
  run.counters["latency_ms"] = static_cast<double>(run.range(0));
  run.counters["answered"] = benchmark::Counter(static_cast<double>(state.packetNumber / 2),
                                                benchmark::Counter::kAvgIterations);
  CloseHandle(state.deviceHandle);
  CloseEventHandle(state.writeEvent);
  CloseEventHandle(state.readEvent);
  controller.unplug();
  bus.reset();
}
BENCHMARK(BM_Exchange)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
