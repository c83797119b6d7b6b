/*
 * Checks a firmware text in stages and stops at the first fault, which goes back with its line in
 * the text. The characters are checked first, then the updater's reader decodes the records into
 * an image, then the placement of the data records is checked in address order, and last the image
 * size against the variant. Each stage leans on the ones before it, so their order matters. The
 * facts are filled in only after every stage has passed.
 */
#include "firmware_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/intel_hex.h"
#include "update/test_firmware_mark.h"

namespace {

template <typename... Args>
std::string format(const char* pattern, Args... args) {
  char text[256];
  // snprintf cuts a longer message at 255 characters and still ends it with a null. The arguments
  // pass through C varargs, so each must match its conversion exactly; 64-bit values are cast to
  // unsigned long long for %llX.
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

// The caller must keep length within image.size(), as the index is not checked.
std::uint16_t byteSum(const std::vector<std::uint8_t>& image, std::uint32_t length) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < length; ++i) sum += image[i];
  return static_cast<std::uint16_t>(sum);
}

// The line of the data record that holds `address` (the records are sorted by address).
std::size_t lineOf(const std::vector<DataRecordPlace>& places, std::uint32_t address) {
  for (const DataRecordPlace& place : places)
    if (address >= place.address && address - place.address < place.count) return place.line;
  return places.empty() ? 1 : places.back().line;
}

std::optional<FirmwareFault> checkCharacters(std::string_view text) {
  std::size_t line = 1;
  for (char c : text) {
    const bool recordCharacter = c == ':' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (c == '\n') {
      ++line;
    } else if (!recordCharacter) {
      return FirmwareFault{line,
                           "only upper-case Intel HEX records with LF line ends can be "
                           "embedded"};
    }
  }
  return std::nullopt;
}

// Start, APROM, gaps and overlaps, record by record in address order.
std::optional<FirmwareFault> checkPlacement(const std::vector<DataRecordPlace>& places) {
  if (places.empty()) return FirmwareFault{1, "the text holds no data record"};
  if (places.front().address != kApromStart) {
    return FirmwareFault{places.front().line,
                         format("data start at 0x%X, not at the APROM start 0x%X",
                                places.front().address, kApromStart)};
  }
  // One past the last address covered so far. It has 64 bits so that a record near the top of the
  // 32-bit range cannot wrap round and pass the APROM limit.
  std::uint64_t end = kApromStart;
  for (const DataRecordPlace& place : places) {
    const std::uint64_t recordEnd = std::uint64_t{place.address} + place.count;
    if (recordEnd > std::uint64_t{kApromStart} + kApromSize) {
      return FirmwareFault{
          place.line, format("data reach 0x%llX, past the end of APROM (0x%X)",
                             static_cast<unsigned long long>(recordEnd), kApromStart + kApromSize)};
    }
    if (place.address < end) {
      return FirmwareFault{place.line,
                           format("data at 0x%X overlap the record before them", place.address)};
    }
    // After 16 bytes at 0x0, end is 0x10; a next record at 0x20 reports a gap from 0x10 to 0x1F.
    if (place.address > end) {
      return FirmwareFault{place.line,
                           format("gap: no data from 0x%llX to 0x%X",
                                  static_cast<unsigned long long>(end), place.address - 1)};
    }
    end = recordEnd;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FirmwareFault> checkFirmwareText(std::string_view text,
                                               const HardwareVariant& variant,
                                               FirmwareFacts* facts) {
  if (auto fault = checkCharacters(text)) return fault;

  const std::vector<std::string_view> lines = splitLines(text);
  std::vector<std::uint8_t> image(kApromImageCapacity);
  ImageInfo info;
  ReadFailure failure;
  if (!readIntelHexLines(lines, kApromImageCapacity, image, info, &failure))
    return FirmwareFault{failure.line, failure.reason};

  std::vector<DataRecordPlace> places = dataRecordPlaces(lines);
  // Stable, so of two records at the same address the later one in the text is named as the
  // overlap.
  std::stable_sort(places.begin(), places.end(),
                   [](const auto& a, const auto& b) { return a.address < b.address; });
  if (auto fault = checkPlacement(places)) return fault;

  const std::uint32_t size = info.size;
  // checkPlacement lets a record with a count of 0 through, and size - 1 below would wrap for an
  // empty image.
  if (size == 0) return FirmwareFault{places.front().line, "the image is empty"};
  const std::size_t lastLine = lineOf(places, kApromStart + size - 1);
  if (size != variant.imageSize) {
    return FirmwareFault{lastLine, format("the image holds %u bytes, the variant table says %u",
                                          size, variant.imageSize)};
  }

  if (facts != nullptr) {
    facts->size = size;
    facts->lengthField = lengthField(variant, size);
    facts->streamSum = byteSum(image, facts->lengthField);
    facts->fullSum = byteSum(image, size);
    facts->carriesTestMark = textCarriesTestMark(text);
  }
  return std::nullopt;
}
