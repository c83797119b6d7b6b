// How close the updater comes to the pace of the link: the window's whole Update run against
// a minimal host loop (write, wait, read, next) that sends the same packets, on the same boot
// loader of the emulated bus, in real time. The two take turns, several rounds in one run, and
// the medians are compared (the machine is noisy):
//   - the whole stream, from the first 0xA0 to 0xAB;
//   - the 99th percentile of the host's turnaround (a reply ready -> the next request there);
//   - the connect sequence's exchanges, from its first sync to the configuration request
//     (the settle pause before it and the image load after it left out).
// The boot loader answers each request after a fixed delay (1 ms by default: one USB frame).
//
//   host_pace_bench [rounds] [device delay in microseconds]
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "image/intel_hex.h"
#include "isp/isp_packet.h"
#include "platform/emulated/emulated_bus.h"
#include "platform/platform.h"
#include "ui/main_form.h"
#include "update/connect_sequence.h"
#include "update/firmware_variants.h"
#include "update/hardware_variants.h"

namespace {

constexpr std::uint8_t kVariantIndex = 8;  // marker '0'

// The smallest boot loader that lets a whole run succeed; it notes when each request came.
class TimedLoader : public emulated::VirtualHidDevice {
 public:
  explicit TimedLoader(std::uint32_t delayUs) : delayUs_(delayUs) {}
  std::uint16_t vendorId() const override { return 0x0416; }
  std::uint16_t productId() const override { return 0xA316; }

  struct Seen {
    std::uint8_t command;
    std::uint64_t at;  // bus microseconds
  };
  std::vector<Seen> seen;
  std::uint16_t streamChecksum = 0;

  WriteOutcome receive(emulated::Bus& bus, int interfaceId, const std::uint8_t* report,
                       std::size_t length) override {
    const std::uint8_t* p = report + 1;
    seen.push_back({p[0], bus.nowMicroseconds()});
    if (p[0] == 0xAB || length < 65) return WriteOutcome::taken();
    std::vector<std::uint8_t> reply(64, 0);
    std::uint16_t sum = 0;
    for (int i = 0; i < 64; ++i) sum = static_cast<std::uint16_t>(sum + p[i]);
    reply[0] = static_cast<std::uint8_t>(sum);
    reply[1] = static_cast<std::uint8_t>(sum >> 8);
    const std::uint32_t number = (p[4] | p[5] << 8 | p[6] << 16 | std::uint32_t(p[7]) << 24) + 1;
    for (int i = 0; i < 4; ++i) reply[4 + i] = static_cast<std::uint8_t>(number >> (8 * i));
    if (p[0] == 0xA6) {
      reply[8] = 0x23;
      const char text[] = "QLW38470A100";
      for (int i = 0; i < 12; ++i) reply[9 + i] = static_cast<std::uint8_t>(text[i]);
    } else if (p[0] == 0xB1) {
      reply[8] = 0x01;  // a part ID that is not 0
    } else if (p[0] == 0xA0 || p[0] == 0x00) {
      reply[8] = static_cast<std::uint8_t>(streamChecksum);
      reply[9] = static_cast<std::uint8_t>(streamChecksum >> 8);
    }
    // Queued now, readable once the delay has passed: the bus measures in whole milliseconds
    // for sendInput, so the delay is applied through its microsecond queue directly.
    emulated::Bus::Interface* iface = bus.find(interfaceId);
    iface->input.push_back({bus.nowMicroseconds() + delayUs_, std::move(reply)});
    return WriteOutcome::taken();
  }

  std::uint32_t delayUs() const { return delayUs_; }

 private:
  std::uint32_t delayUs_;
};

struct Figures {
  double streamMs = 0;
  double p99TurnaroundUs = 0;
  double connectMs = 0;
};

Figures figuresOf(const TimedLoader& loader) {
  Figures f;
  const auto& seen = loader.seen;
  std::size_t firstA0 = seen.size(), runAprom = seen.size(), firstSync = seen.size(),
              config = seen.size();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].command == 0xA4 && firstSync == seen.size()) firstSync = i;
    if (seen[i].command == 0xA2 && config == seen.size()) config = i;
    if (seen[i].command == 0xA0 && firstA0 == seen.size()) firstA0 = i;
    if (seen[i].command == 0xAB) runAprom = i;
  }
  if (firstA0 >= runAprom || firstSync >= config) {
    std::fprintf(stderr, "the boot loader did not see a whole run\n");
    std::exit(1);
  }
  f.streamMs = double(seen[runAprom].at - seen[firstA0].at) / 1000.0;
  f.connectMs = double(seen[config].at - seen[firstSync].at) / 1000.0;
  std::vector<double> turnarounds;
  for (std::size_t i = firstA0 + 1; i <= runAprom; ++i)
    turnarounds.push_back(double(seen[i].at - seen[i - 1].at) - loader.delayUs());
  std::sort(turnarounds.begin(), turnarounds.end());
  f.p99TurnaroundUs = turnarounds[turnarounds.size() * 99 / 100];
  return f;
}

// ---- the minimal host: write, wait, read, next ----

struct MinimalHost {
  HANDLE handle{};
  HEVENT writeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HEVENT readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::uint32_t number = 1;
  std::uint8_t tx[65]{};
  std::uint8_t rx[65]{};

  ~MinimalHost() {
    CloseEventHandle(writeEvent);
    CloseEventHandle(readEvent);
  }

  void exchange(std::uint32_t command, const std::uint8_t* payload, std::size_t size,
                bool answered = true) {
    std::fill(std::begin(tx), std::end(tx), 0);
    for (int i = 0; i < 4; ++i) tx[1 + i] = static_cast<std::uint8_t>(command >> (8 * i));
    for (int i = 0; i < 4; ++i) tx[5 + i] = static_cast<std::uint8_t>(number >> (8 * i));
    std::copy(payload, payload + size, tx + 9);
    number += 2;
    OVERLAPPED w{};
    w.hEvent = writeEvent;
    ResetEvent(writeEvent);
    DWORD n = 0;
    if (!WriteFile(handle, tx, 65, nullptr, &w)) {
      WaitForSingleObject(writeEvent, 1000);
      GetOverlappedResult(handle, &w, &n, FALSE);
    }
    if (!answered) return;
    OVERLAPPED r{};
    r.hEvent = readEvent;
    ResetEvent(readEvent);
    if (!ReadFile(handle, rx, 65, nullptr, &r)) {
      WaitForSingleObject(readEvent, 5000);
      GetOverlappedResult(handle, &r, &n, FALSE);
    }
  }

  // The packets of a run, in the run's order, with the same pause and the same image.
  void run() {
    handle = openHidDevice(kLoaderVendorId, kLoaderProductId);
    Sleep(100);
    const std::uint8_t none[1] = {0};
    std::uint8_t word[4];
    auto putNumber = [&word](std::uint32_t value) {
      for (int i = 0; i < 4; ++i) word[i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    number = 1;
    putNumber(0);
    exchange(0xA4, word, 4);
    putNumber(2);
    exchange(0xA4, word, 4);
    exchange(0xA6, none, 0);
    exchange(0xB1, none, 0);
    exchange(0xA2, none, 0);
    const std::uint32_t size = state.imageInfo.size;
    number = 1;
    putNumber(0);
    exchange(0xA4, word, 4);
    std::uint8_t first[56]{};
    putNumber(state.imageInfo.startAddress);
    std::copy(word, word + 4, first);
    putNumber(size);
    std::copy(word, word + 4, first + 4);
    std::uint32_t sent = std::min<std::uint32_t>(48, size);
    std::copy(state.apromImage.begin(), state.apromImage.begin() + sent, first + 8);
    exchange(0xA0, first, 56);
    while (sent < size) {
      const std::uint32_t chunk = std::min<std::uint32_t>(56, size - sent);
      exchange(0x00, state.apromImage.data() + sent, chunk);
      sent += chunk;
    }
    exchange(0xAB, none, 0, false);
    CloseHandle(handle);
  }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::uint32_t delayUs = argc > 2 ? std::uint32_t(std::atoi(argv[2])) : 1000;

  emulated::Bus& bus = emulated::Bus::instance();
  bus.reset();
  bus.setClockMode(emulated::Bus::ClockMode::RealTime);
  resetUpdaterState();
  const HardwareVariant* variant = variantByIndex(kVariantIndex);
  TForm1 form;
  form.show();

  std::vector<double> stream[2], p99[2], connect[2];
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      auto loader = std::make_shared<TimedLoader>(delayUs);
      loader->streamChecksum = variant->expectedChecksum;
      const int id = bus.attach(loader);
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      if (side == 0) {
        form.Timer2->stop();
        form.Timer3->stop();
        form.Button3Click();
        if (!state.updateOk) {
          std::fprintf(stderr, "the updater's run failed\n");
          return 1;
        }
        form.Timer3->stop();
      } else {
        MinimalHost host;
        host.run();
      }
      const Figures f = figuresOf(*loader);
      stream[side].push_back(f.streamMs);
      p99[side].push_back(f.p99TurnaroundUs);
      connect[side].push_back(f.connectMs);
      bus.detach(id);
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      if (side == 0) form.Timer3Timer();
    }
  }
  const char* names[2] = {"updater", "minimal host"};
  std::printf("device delay %u us, %d rounds, medians:\n", delayUs, rounds);
  for (int side = 0; side < 2; ++side)
    std::printf("  %-13s stream %8.2f ms   p99 turnaround %7.1f us   connect exchanges %6.2f ms\n",
                names[side], median(stream[side]), median(p99[side]), median(connect[side]));
  std::printf("ratios (updater / minimal host):\n");
  std::printf("  whole stream      %.3f  (target <= 1.02)\n",
              median(stream[0]) / median(stream[1]));
  std::printf("  p99 turnaround    %.3f  (target <= 1.5)\n", median(p99[0]) / median(p99[1]));
  std::printf("  connect exchanges %.3f  (target <= 2)\n", median(connect[0]) / median(connect[1]));
  form.close();
  bus.reset();
  return 0;
}
