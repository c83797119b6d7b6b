#include "update/test_firmware_mark.h"

#include <algorithm>
#include <array>

#include "image/intel_hex.h"
#include "update/hardware_variants.h"

static_assert(kTestFirmwareMark.size() == 32, "the mark fills two whole 16-byte records");

namespace {

// The fields of a record line: ':', count, address, type, then the data.
constexpr std::size_t kCountColumn = 1;
constexpr std::size_t kAddressColumn = 3;
constexpr std::size_t kTypeColumn = 7;
constexpr std::size_t kDataColumn = 9;

}  // namespace

// Asked at start-up (the window's notice line), so it reads only as far as it must: once all
// 32 bytes are placed, a later record could change them only by overlapping, and the build
// refuses every text with an overlap.
bool textCarriesTestMark(std::string_view hexText) {
  std::array<int, kTestFirmwareMark.size()> placed;  // -1: nothing placed there yet
  placed.fill(-1);
  std::size_t unplaced = placed.size();
  std::uint64_t base = 0;  // from the latest 02 or 04 record, as the reader resolves them
  std::size_t start = 0;
  while (start < hexText.size() && unplaced > 0) {
    std::size_t end = hexText.find('\n', start);
    if (end == std::string_view::npos) end = hexText.size();
    std::string_view line = hexText.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() != ':') break;  // the reader stops there too
    const std::uint32_t type = hexField(line, kTypeColumn, 2);
    if (type == 0x01) break;
    if (type == 0x02 || type == 0x04) {
      base = std::uint64_t{hexField(line, kDataColumn, 4)} * (type == 0x02 ? 16 : 65536);
    } else if (type == 0x00) {
      const std::uint32_t count = hexField(line, kCountColumn, 2);
      const std::uint64_t address = base + hexField(line, kAddressColumn, 4);
      for (std::uint32_t i = 0; i < count; ++i) {
        if (address + i < kApromStart || address + i - kApromStart >= placed.size()) continue;
        int& byte = placed[address + i - kApromStart];
        if (byte < 0) --unplaced;
        byte = static_cast<int>(hexField(line, kDataColumn + 2 * i, 2));
      }
    }
  }
  return std::equal(placed.begin(), placed.end(), kTestFirmwareMark.begin(),
                    [](int byte, char mark) { return byte == static_cast<std::uint8_t>(mark); });
}
