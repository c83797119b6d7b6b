// The Intel HEX parser: record fields, the scan pass and the load pass.
//
// A record line, by character position:
//   0          ':'
//   1-2        byte count n
//   3-6        16-bit address
//   7-8        record type
//   9..8+2n    n data bytes
//   9+2n..10+2n checksum: two's complement of the sum of all bytes before it
// Characters after the checksum are ignored, and a line's length is never compared with n: a
// short line simply has absent characters, so a damaged data record fails its checksum.
#include "image/intel_hex.h"

#include <algorithm>

namespace {

void (*pendingMessagesHook)() = nullptr;

void processPendingMessages() {
  if (pendingMessagesHook != nullptr) pendingMessagesHook();
}

enum RecordType : std::uint32_t {
  kData = 0x00,
  kEndOfFile = 0x01,
  kExtendedSegmentAddress = 0x02,
  kExtendedLinearAddress = 0x04,
};

constexpr std::size_t kCountPosition = 1;
constexpr std::size_t kAddressPosition = 3;
constexpr std::size_t kTypePosition = 7;
constexpr std::size_t kDataPosition = 9;

struct RecordHeader {
  std::uint32_t count;
  std::uint32_t address;  // the 16-bit field as written, before extension
  std::uint32_t type;
};

bool startsRecord(const std::string& line) {
  return !line.empty() && line[0] == ':';
}

RecordHeader readHeader(const std::string& line) {
  return {hexField(line, kCountPosition, 2), hexField(line, kAddressPosition, 4),
          hexField(line, kTypePosition, 2)};
}

// The latest 02 or 04 record decides how a data record's 16-bit address is extended. All
// arithmetic is unsigned 32-bit; a record's bytes go to consecutive addresses, with no
// wrap-around inside a 64 KiB segment.
class AddressExtension {
 public:
  void take(std::uint32_t type, const std::string& line) {
    mode_ = type == kExtendedSegmentAddress ? Mode::Segment : Mode::Linear;
    base_ = hexField(line, kDataPosition, 4);
  }
  std::uint32_t resolve(std::uint32_t address) const {
    switch (mode_) {
      case Mode::Segment:
        return base_ * 16 + address;
      case Mode::Linear:
        return base_ * 65536 + address;
      case Mode::None:
        break;
    }
    return address;
  }

 private:
  enum class Mode { None, Segment, Linear };
  Mode mode_ = Mode::None;
  std::uint32_t base_ = 0;
};

bool isExtension(std::uint32_t type) {
  return type == kExtendedSegmentAddress || type == kExtendedLinearAddress;
}

// Where the data records lie: the lowest start, the highest start and the byte count of the
// first record met at that highest start.
struct Extent {
  bool anyData = false;
  std::uint32_t lowest = 0;
  std::uint32_t highest = 0;
  std::uint32_t countAtHighest = 0;

  void add(std::uint32_t address, std::uint32_t count) {
    if (!anyData) {
      anyData = true;
      lowest = highest = address;
      countAtHighest = count;
      return;
    }
    if (address < lowest) lowest = address;
    if (address > highest) {
      highest = address;
      countAtHighest = count;
    }
  }
};

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class ScanResult { Failed, NoEndOfFile, Complete };

ScanResult scan(std::span<const std::string> lines, Extent& extent) {
  AddressExtension extension;
  for (const std::string& line : lines) {
    if (!startsRecord(line)) return ScanResult::Failed;
    const RecordHeader record = readHeader(line);
    const bool endOfFile = record.type == kEndOfFile;
    if (record.type == kData) {
      extent.add(extension.resolve(record.address), record.count);
    } else if (isExtension(record.type)) {
      extension.take(record.type, line);
    }
    processPendingMessages();
    if (endOfFile) return ScanResult::Complete;
  }
  return ScanResult::NoEndOfFile;
}

// Stores one data record at `offset` (already checked against the capacity) and tests its
// checksum. The bytes are stored before the test, so a bad record leaves them in the image.
bool storeDataRecord(const std::string& line, const RecordHeader& record, std::uint32_t offset,
                     std::span<std::uint8_t> image) {
  std::uint32_t sum =
      record.count + ((record.address >> 8) & 0xFF) + (record.address & 0xFF) + record.type;
  for (std::uint32_t i = 0; i < record.count; ++i) {
    const std::uint32_t value = hexField(line, kDataPosition + 2 * std::size_t{i}, 2);
    image[offset + i] = static_cast<std::uint8_t>(value);
    sum += value;
  }
  const std::uint32_t checksum = hexField(line, kDataPosition + 2 * std::size_t{record.count}, 2);
  return checksum == ((0x100 - (sum & 0xFF)) & 0xFF);
}

bool load(std::span<const std::string> lines, std::uint32_t capacity, std::uint32_t startAddress,
          std::span<std::uint8_t> image) {
  std::fill_n(image.begin(), capacity, std::uint8_t{0x00});
  AddressExtension extension;
  for (const std::string& line : lines) {
    if (!startsRecord(line)) return false;
    const RecordHeader record = readHeader(line);
    if (record.type == kData) {
      const std::uint32_t offset = extension.resolve(record.address) - startAddress;
      // 64-bit, so that a huge count cannot wrap the end back inside the buffer.
      if (offset >= capacity || std::uint64_t{offset} + record.count > capacity) return false;
      if (!storeDataRecord(line, record, offset, image)) return false;
      processPendingMessages();
    } else if (record.type == kEndOfFile) {
      return true;
    } else if (isExtension(record.type)) {
      extension.take(record.type, line);
    }
  }
  return false;
}

}  // namespace

void setPendingMessagesHook(void (*hook)()) {
  pendingMessagesHook = hook;
}

std::uint32_t hexField(std::string_view line, std::size_t position, std::size_t count) {
  if (position >= line.size()) return 0;
  const std::string_view field = line.substr(position, count);

  std::size_t i = 0;
  while (i < field.size() && isSpace(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  // "0x" with no digit after it reads as the single digit 0, which is the same value.
  if (i + 1 < field.size() && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X')) {
    i += 2;
  }
  std::uint32_t value = 0;
  for (; i < field.size(); ++i) {
    const int digit = hexDigitValue(field[i]);
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return negative ? 0u - value : value;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

bool readIntelHexLines(std::span<const std::string> lines, std::uint32_t capacity,
                       std::span<std::uint8_t> image, ImageInfo& info) {
  capacity = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, image.size()));

  Extent extent;
  const ScanResult scanned = scan(lines, extent);
  if (scanned == ScanResult::Failed) return false;
  info.startAddress = extent.lowest;
  info.size = (extent.highest - extent.lowest) + extent.countAtHighest;
  if (scanned == ScanResult::NoEndOfFile) return false;

  return load(lines, capacity, extent.lowest, image);
}
