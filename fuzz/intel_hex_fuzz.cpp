// libFuzzer target for the Intel HEX reader core.
//
// The input is the text. It is read three times into a heap buffer of exactly 0x1000 bytes (so
// that AddressSanitizer sits right behind it), with capacities below, equal to and far beyond
// the buffer's size, and the fuzzer checks what the reader promises whatever the text:
//   - nothing at or beyond the capacity is written;
//   - a capacity beyond the buffer behaves exactly like the buffer's size.
// UndefinedBehaviorSanitizer (overflow in shifts and conversions) runs alongside.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "image/intel_hex.h"

namespace {

constexpr std::size_t kBufferSize = 0x1000;
constexpr std::uint8_t kSentinel = 0xA5;

struct Outcome {
  bool ok;
  ImageInfo info;
  std::vector<std::uint8_t> image;
};

Outcome read(const std::vector<std::string_view>& lines, std::uint32_t capacity) {
  Outcome outcome{false, {0xDEAD, 0xBEEF}, std::vector<std::uint8_t>(kBufferSize, kSentinel)};
  outcome.ok = readIntelHexLines(lines, capacity, outcome.image, outcome.info);
  const std::size_t limit = std::min<std::size_t>(capacity, kBufferSize);
  for (std::size_t i = limit; i < kBufferSize; ++i) {
    if (outcome.image[i] != kSentinel) std::abort();  // written beyond the capacity
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> lines = splitLines(text);

  read(lines, 0x10);
  const Outcome exact = read(lines, kBufferSize);
  const Outcome beyond = read(lines, 0xFFFFFFFF);
  if (exact.ok != beyond.ok || exact.info.startAddress != beyond.info.startAddress ||
      exact.info.size != beyond.info.size || exact.image != beyond.image) {
    std::abort();  // the capacity was not limited to the buffer
  }

  // Fields at and past the end of the text, of every length the reader could ask for.
  if (size > 0) hexField(text, data[0], 1 + data[size - 1] % 10);
  return 0;
}
