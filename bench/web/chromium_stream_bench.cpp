// The whole stream through the webhid backend beside a minimal page that makes the same
// exchanges in plain JavaScript, in the same Chromium and the same umockdev test bed as the
// browser tests (tests/web), against the same virtual controller behind faked hidraw nodes.
//
// The stream is timed in each page from its first 0xA0 request to its 0xAB (stream_clock.js
// wraps sendReport in both). One untimed run of the module records the requests the chip
// received; the minimal page sends exactly those, each after the previous one's reply. The two
// pages take turns, ROUNDS times each, once with the boot loader answering at once and once
// 1 ms after each request; medians and the spread (min, max) are printed, and the ratio of
// the medians. Every run must program the chip with the same image, or the bench fails.
// Then the sizes of the page's module (quellpad.mjs and quellpad.wasm), raw and gzip -9.
//
// Usage (make bench runs it):
//   umockdev-wrapper chromium_stream_bench WEB_BUILD CHROMIUM DRIVER [ROUNDS]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "browser_session.h"
#include "model_behind_hidraw.h"
#include "umockdev_hid.h"

namespace {

using namespace std::chrono_literals;
using linux_backend_test::ModelBehindHidraw;
using web_test::BrowserSession;
using web_test::jsonField;

struct Run {
  double streamMs = 0;
  std::uint32_t flashDigest = 0;      // FNV-1a over the whole APROM afterwards
  std::vector<std::string> requests;  // hex, as the chip received them
};

std::uint32_t digestOf(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t hash = 2166136261u;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

std::string hexOf(const std::uint8_t* bytes, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// One page's run on a freshly plugged controller whose boot loader answers after
// `latencyMs`. `page` is "module" or "plain"; the plain page gets `packets` first.
Run runPage(BrowserSession& browser, const std::string& page, std::uint32_t latencyMs,
            const std::vector<std::string>& packets) {
  ModelBehindHidraw model;
  model.withController(
      [&](emulated::VirtualController& chip) { chip.settings().latencyMs = latencyMs; });
  model.plugInBootLoader();
  browser.whileWaiting = [&model] { model.followBus(); };
  const std::string tab = "bench-" + page;
  const bool plain = page == "plain";
  browser.open(tab, plain ? "/bench/web/stream_plain.html" : "/bench/web/stream_module.html");
  if (plain) {
    std::string list = "[";
    for (const std::string& packet : packets)
      list += (list.size() > 1 ? ",\"" : "\"") + packet + "\"";
    list += "]";
    browser.waitFor(tab, "(globalThis.streamPackets = " + list + ", true)", 10s);
  }
  const std::string done = plain ? "globalThis.plainResult && JSON.parse(globalThis.plainResult)"
                                 : "globalThis.probeResult && JSON.parse(globalThis.probeResult)";
  const std::string result = browser.waitFor(tab, done, 60s);
  const std::string clock =
      browser.waitFor(tab, "globalThis.streamClock.runAt - globalThis.streamClock.firstA0", 1s);
  const std::string seen = browser.waitFor(
      tab, "JSON.stringify(globalThis.streamClock) + ' ' + globalThis.pageFault", 1s);
  browser.close(tab);
  browser.whileWaiting = nullptr;
  const std::string ok = jsonField(result, "ok");
  if (ok != "true") throw std::runtime_error(page + " run failed: " + result + " " + seen);
  Run run;
  run.streamMs = std::stod(clock);
  model.withController([&](emulated::VirtualController& chip) {
    run.flashDigest = digestOf(chip.aprom());
    if (chip.runCommands() != 1) throw std::runtime_error(page + ": the chip was not restarted");
    for (const auto& request : chip.requests())
      run.requests.push_back(hexOf(request.packet.data(), request.packet.size()));
  });
  return run;
}

struct Spread {
  double median, min, max;
};

Spread spreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The size of `bytes` as gzip -9 writes it (deflate with a gzip header).
std::size_t gzipSize(const std::string& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  std::vector<unsigned char> out(deflateBound(&stream, bytes.size()) + 64);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  const std::size_t size = stream.total_out;
  deflateEnd(&stream);
  return status == Z_STREAM_END ? size : 0;
}

int bench(const std::string& webRoot, const std::string& chromium, const std::string& driver,
          int rounds) {
  BrowserSession browser(webRoot, chromium, driver);
  for (const std::uint32_t latencyMs : {0u, 1u}) {
    // The untimed run whose requests the minimal page repeats, and whose flash every run
    // must leave.
    const Run record = runPage(browser, "module", latencyMs, {});
    std::vector<double> module, plain;
    for (int round = 0; round < rounds; ++round) {
      // Turns alternate which page goes first, so that neither always follows the other.
      for (int turn = 0; turn < 2; ++turn) {
        const bool modulesTurn = (round + turn) % 2 == 0;
        const Run run =
            runPage(browser, modulesTurn ? "module" : "plain", latencyMs, record.requests);
        if (run.flashDigest != record.flashDigest || run.requests != record.requests)
          throw std::runtime_error("a run left another flash or sent other requests");
        (modulesTurn ? module : plain).push_back(run.streamMs);
      }
    }
    const Spread m = spreadOf(module), p = spreadOf(plain);
    std::printf(
        "reply after %u ms, %zu requests, %d runs each: stream (first 0xA0 to 0xAB)\n"
        "  module   median %8.1f ms  (min %8.1f, max %8.1f)\n"
        "  plain JS median %8.1f ms  (min %8.1f, max %8.1f)\n"
        "  module / plain JS: %.3fx (target at 1 ms: at most 1.05x)\n",
        latencyMs, record.requests.size(), rounds, m.median, m.min, m.max, p.median, p.min, p.max,
        m.median / p.median);
    std::fflush(stdout);
  }
  for (const char* file : {"/src/web/quellpad.mjs", "/src/web/quellpad.wasm"}) {
    const std::string bytes = readFile(webRoot + file);
    std::printf("%-24s %8zu bytes, gzip -9 %8zu bytes\n", file + 9, bytes.size(), gzipSize(bytes));
  }
  std::printf("Chromium restarted after a hang at start: %d\n", BrowserSession::hangsStruck());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: %s WEB_BUILD CHROMIUM DRIVER [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc == 5 ? std::atoi(argv[4]) : 10;
  if (rounds < 1) return 2;
  if (!web_test::enterPolicyNamespace()) return 1;
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  try {
    return bench(argv[1], argv[2], argv[3], rounds);  // the session ends Chromium either way
  } catch (const std::exception& error) {
    std::fprintf(stderr, "chromium_stream_bench: %s\n", error.what());
    return 1;
  }
}
