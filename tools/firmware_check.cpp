#include "firmware_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/intel_hex.h"

namespace {

template <typename... Args>
std::string format(const char* pattern, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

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
                                               const HardwareVariant& variant) {
  if (auto fault = checkCharacters(text)) return fault;

  const std::vector<std::string_view> lines = splitLines(text);
  std::vector<std::uint8_t> image(kApromImageCapacity);
  ImageInfo info;
  ReadFailure failure;
  if (!readIntelHexLines(lines, kApromImageCapacity, image, info, &failure))
    return FirmwareFault{failure.line, failure.reason};

  std::vector<DataRecordPlace> places = dataRecordPlaces(lines);
  std::stable_sort(places.begin(), places.end(),
                   [](const auto& a, const auto& b) { return a.address < b.address; });
  if (auto fault = checkPlacement(places)) return fault;

  const std::uint32_t size = info.size;
  if (size == 0) return FirmwareFault{places.front().line, "the image is empty"};
  const std::size_t lastLine = lineOf(places, kApromStart + size - 1);
  if (size != variant.imageSize) {
    return FirmwareFault{lastLine, format("the image holds %u bytes, the variant table says %u",
                                          size, variant.imageSize)};
  }

  const std::uint32_t length = lengthField(variant, size);
  // The boot loader programs whole 32-bit words up to the length field and nothing after
  // it; a length field that is a multiple of 4 ends on a word (and every packet ends on one:
  // 48 + 56k), so the byte after it is never programmed and stays erased.
  if (length < size && length % 4 == 0) {
    return FirmwareFault{lastLine,
                         format("the length field %u is a multiple of 4: the boot loader would "
                                "leave the last byte erased",
                                length)};
  }

  const std::uint16_t streamSum = byteSum(image, length);
  if (streamSum != variant.expectedChecksum) {
    return FirmwareFault{lineOf(places, kApromStart + length - 1),
                         format("the sum over the %u bytes of the length field is 0x%04X, the "
                                "variant table expects 0x%04X (loaders from version 0x23)",
                                length, streamSum, variant.expectedChecksum)};
  }
  // Older loaders are asked for the sum over all N bytes. With the stream's sum right, that
  // one is right too exactly when the byte beyond the length field adds nothing.
  const std::uint16_t fullSum = byteSum(image, size);
  if (fullSum != variant.expectedChecksum) {
    return FirmwareFault{lastLine,
                         format("the last byte is 0x%02X, not 0x00: loaders from version 0x23 "
                                "sum %u bytes, older ones %u, and both must give 0x%04X",
                                image[size - 1], length, size, variant.expectedChecksum)};
  }
  return std::nullopt;
}
