// The Intel HEX reader on an embedded firmware text: the whole read as the connect sequence
// makes it (snapshot of the lines, scan, clear of the 512 KiB buffer, load, a message-hook call
// per record), and the two passes alone on an existing snapshot.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/updater_state.h"
#include "image/intel_hex.h"
#include "update/firmware_variants.h"

namespace {

void noPendingMessages() {}

void BM_ReadIntelHex(benchmark::State& run) {
  resetUpdaterState();
  const std::string_view text = *firmwareText(static_cast<std::uint8_t>(run.range(0)));
  setPendingMessagesHook(&noPendingMessages);
  for (auto _ : run) {
    const bool ok = readIntelHex(text, kApromImageCapacity);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
    if (!ok) run.SkipWithError("the embedded text did not read");
  }
  setPendingMessagesHook(nullptr);
  run.SetBytesProcessed(run.iterations() * text.size());
}
BENCHMARK(BM_ReadIntelHex)->Arg(8)->Arg(15)->Unit(benchmark::kMicrosecond);

void BM_ReadIntelHexLinesOnSnapshot(benchmark::State& run) {
  const std::string_view text = *firmwareText(8);
  const std::vector<std::string_view> lines = splitLines(text);
  std::vector<std::uint8_t> image(kApromImageCapacity);
  ImageInfo info;
  setPendingMessagesHook(&noPendingMessages);
  for (auto _ : run) {
    const bool ok = readIntelHexLines(lines, kApromImageCapacity, image, info);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
    if (!ok) run.SkipWithError("the embedded text did not read");
  }
  setPendingMessagesHook(nullptr);
  run.SetBytesProcessed(run.iterations() * text.size());
}
BENCHMARK(BM_ReadIntelHexLinesOnSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
