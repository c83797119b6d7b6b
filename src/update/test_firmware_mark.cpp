#include "update/test_firmware_mark.h"

#include <algorithm>
#include <array>
#include <vector>

#include "image/intel_hex.h"
#include "update/hardware_variants.h"

static_assert(kTestFirmwareMark.size() == 32, "the mark fills two whole 16-byte records");

namespace {

// Where a data record's bytes start on its line: ':', count, address, type.
constexpr std::size_t kDataColumn = 9;

}  // namespace

bool textCarriesTestMark(std::string_view hexText) {
  const std::vector<std::string_view> lines = splitLines(hexText);
  // -1: nothing placed there (yet).
  std::array<int, kTestFirmwareMark.size()> placed;
  placed.fill(-1);
  for (const DataRecordPlace& record : dataRecordPlaces(lines)) {
    if (record.line == 0 || record.line > lines.size()) continue;
    const std::string_view line = lines[record.line - 1];
    for (std::uint32_t i = 0; i < record.count; ++i) {
      const std::uint64_t address = std::uint64_t{record.address} + i;
      if (address < kApromStart || address - kApromStart >= placed.size()) continue;
      placed[address - kApromStart] = static_cast<int>(hexField(line, kDataColumn + 2 * i, 2));
    }
  }
  return std::equal(placed.begin(), placed.end(), kTestFirmwareMark.begin(),
                    [](int byte, char mark) { return byte == static_cast<std::uint8_t>(mark); });
}
