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
#include <array>

#include "core/pending_messages.h"

namespace {

// -1 for every character that is not a hexadecimal digit.
constexpr std::array<std::int8_t, 256> kDigitValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<std::int8_t>(c - 'a' + 10);
  return values;
}();

int digitValue(char c) {
  return kDigitValues[static_cast<unsigned char>(c)];
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isHexPrefix(const char* text, std::size_t length) {
  return length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Digits from `text` up to the first non-digit, modulo 2^32; sets `read` to how many.
std::uint32_t readDigits(const char* text, std::size_t length, std::size_t& read) {
  std::uint32_t value = 0;
  for (read = 0; read < length; ++read) {
    const int digit = digitValue(text[read]);
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// The whole lenient conversion: white space, sign, prefix, digits.
std::uint32_t readLenientField(const char* text, std::size_t length) {
  std::size_t i = 0;
  while (i < length && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // "0x" with no digit after it reads as the single digit 0, which is the same value.
  if (isHexPrefix(text + i, length - i)) i += 2;
  std::size_t read = 0;
  const std::uint32_t value = readDigits(text + i, length - i, read);
  return negative ? 0u - value : value;
}

// A record field of `kCount` characters: nearly always plain hexadecimal digits, read here in
// line; anything else (white space, a sign, a prefix, a line too short) gets hexField's
// lenient reading.
template <std::size_t kCount>
std::uint32_t recordField(std::string_view line, std::size_t position) {
  if (position + kCount <= line.size()) {
    std::uint32_t value = 0;
    int notDigit = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
      const int digit = digitValue(line[position + i]);
      notDigit |= digit;  // -1 for a character that is not a digit
      value = value * 16 + static_cast<std::uint32_t>(digit & 0xF);
    }
    if (notDigit >= 0) return value;
  }
  return hexField(line, position, kCount);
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

bool startsRecord(std::string_view line) {
  return !line.empty() && line[0] == ':';
}

RecordHeader readHeader(std::string_view line) {
  return {recordField<2>(line, kCountPosition), recordField<4>(line, kAddressPosition),
          recordField<2>(line, kTypePosition)};
}

// The latest 02 or 04 record decides how a data record's 16-bit address is extended. All
// arithmetic is unsigned 32-bit; a record's bytes go to consecutive addresses, with no
// wrap-around inside a 64 KiB segment.
class AddressExtension {
 public:
  void take(std::uint32_t type, std::string_view line) {
    mode_ = type == kExtendedSegmentAddress ? Mode::Segment : Mode::Linear;
    base_ = recordField<4>(line, kDataPosition);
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

enum class ScanResult { Failed, NoEndOfFile, Complete };

// Records where and why a read failed, when someone asked; returns false for `return fail(...)`.
bool fail(ReadFailure* failure, std::size_t index, const char* reason) {
  if (failure != nullptr) *failure = {index + 1, reason};
  return false;
}

constexpr const char* kNotARecord = "line does not start a record with ':'";
constexpr const char* kNoEndOfFile = "no end-of-file record: the text ends here";

// The last line, where a missing end-of-file record is noticed.
std::size_t lastIndex(std::span<const std::string_view> lines) {
  return lines.empty() ? 0 : lines.size() - 1;
}

ScanResult scan(std::span<const std::string_view> lines, Extent& extent, ReadFailure* failure) {
  AddressExtension extension;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    if (!startsRecord(line)) {
      fail(failure, index, kNotARecord);
      return ScanResult::Failed;
    }
    const RecordHeader record = readHeader(line);
    const bool endOfFile = record.type == kEndOfFile;
    if (record.type == kData) {
      extent.add(extension.resolve(record.address), record.count);
    } else if (isExtension(record.type)) {
      extension.take(record.type, line);
    }
    letPendingMessagesThrough();
    if (endOfFile) return ScanResult::Complete;
  }
  fail(failure, lastIndex(lines), kNoEndOfFile);
  return ScanResult::NoEndOfFile;
}

// Stores one data record at `offset` (already checked against the capacity) and tests its
// checksum. The bytes are stored before the test, so a bad record leaves them in the image.
bool storeDataRecord(std::string_view line, const RecordHeader& record, std::uint32_t offset,
                     std::span<std::uint8_t> image) {
  const std::uint32_t headerSum =
      record.count + ((record.address >> 8) & 0xFF) + (record.address & 0xFF) + record.type;
  const std::size_t checksumPosition = kDataPosition + 2 * std::size_t{record.count};

  // The usual record: every character up to the checksum's is there and is a digit.
  if (checksumPosition + 2 <= line.size()) {
    std::uint32_t sum = headerSum;
    int notDigit = 0;
    for (std::size_t i = 0, at = kDataPosition; i < record.count; ++i, at += 2) {
      const int high = digitValue(line[at]);
      const int low = digitValue(line[at + 1]);
      notDigit |= high | low;
      const auto value = static_cast<std::uint8_t>((high & 0xF) << 4 | (low & 0xF));
      image[offset + i] = value;
      sum += value;
    }
    if (notDigit >= 0) {
      const std::uint32_t checksum = recordField<2>(line, checksumPosition);
      return checksum == ((0x100 - (sum & 0xFF)) & 0xFF);
    }
  }

  // Anything else: field by field, the lenient way (this overwrites what the loop above stored).
  std::uint32_t sum = headerSum;
  for (std::uint32_t i = 0; i < record.count; ++i) {
    const std::uint32_t value = recordField<2>(line, kDataPosition + 2 * std::size_t{i});
    image[offset + i] = static_cast<std::uint8_t>(value);
    sum += value;
  }
  const std::uint32_t checksum = recordField<2>(line, checksumPosition);
  return checksum == ((0x100 - (sum & 0xFF)) & 0xFF);
}

bool load(std::span<const std::string_view> lines, std::uint32_t capacity,
          std::uint32_t startAddress, std::span<std::uint8_t> image, ReadFailure* failure) {
  std::fill_n(image.begin(), capacity, std::uint8_t{0x00});
  AddressExtension extension;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    if (!startsRecord(line)) return fail(failure, index, kNotARecord);
    const RecordHeader record = readHeader(line);
    if (record.type == kData) {
      const std::uint32_t offset = extension.resolve(record.address) - startAddress;
      // 64-bit, so that a huge count cannot wrap the end back inside the buffer.
      if (offset >= capacity || std::uint64_t{offset} + record.count > capacity)
        return fail(failure, index, "data record lies outside the image buffer");
      if (!storeDataRecord(line, record, offset, image))
        return fail(failure, index, "record checksum does not match");
      letPendingMessagesThrough();
    } else if (record.type == kEndOfFile) {
      return true;
    } else if (isExtension(record.type)) {
      extension.take(record.type, line);
    }
  }
  return fail(failure, lastIndex(lines), kNoEndOfFile);
}

}  // namespace

std::uint32_t hexField(std::string_view line, std::size_t position, std::size_t count) {
  if (position >= line.size()) return 0;
  // The field on its own: nothing after it takes part, and what lies past the line is absent.
  const char* field = line.data() + position;
  const std::size_t length = std::min(count, line.size() - position);

  // Nearly every field starts with a digit and has no prefix: its leading digits are the value.
  std::size_t read = 0;
  const std::uint32_t value = readDigits(field, length, read);
  if (read > 0 && !isHexPrefix(field, length)) return value;
  return readLenientField(field, length);
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t lineFeeds = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    ++lineFeeds;
  }
  lines.reserve(lineFeeds + 1);
  std::size_t start = 0;
  // The next LF at or after `start`, or the end of the text; found again only once passed, so
  // that lines ended by CR alone do not make the search quadratic.
  std::size_t lineFeed = std::min(text.find('\n'), text.size());
  while (start < text.size()) {
    if (lineFeed < start) lineFeed = std::min(text.find('\n', start), text.size());
    const std::size_t carriageReturn = text.substr(start, lineFeed - start).find('\r');
    if (carriageReturn == std::string_view::npos) {
      lines.emplace_back(text.substr(start, lineFeed - start));
      start = lineFeed + 1;
    } else {
      // CR LF is one line break; a CR on its own is one too.
      const std::size_t end = start + carriageReturn;
      lines.emplace_back(text.substr(start, end - start));
      start = end + 1 == lineFeed ? lineFeed + 1 : end + 1;
    }
  }
  return lines;
}

bool readIntelHexLines(std::span<const std::string_view> lines, std::uint32_t capacity,
                       std::span<std::uint8_t> image, ImageInfo& info, ReadFailure* failure) {
  capacity = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, image.size()));

  Extent extent;
  const ScanResult scanned = scan(lines, extent, failure);
  if (scanned == ScanResult::Failed) return false;
  info.startAddress = extent.lowest;
  info.size = (extent.highest - extent.lowest) + extent.countAtHighest;
  if (scanned == ScanResult::NoEndOfFile) return false;

  return load(lines, capacity, extent.lowest, image, failure);
}

std::vector<DataRecordPlace> dataRecordPlaces(std::span<const std::string_view> lines) {
  std::vector<DataRecordPlace> places;
  AddressExtension extension;
  for (std::size_t index = 0; index < lines.size() && startsRecord(lines[index]); ++index) {
    const RecordHeader record = readHeader(lines[index]);
    if (record.type == kData) {
      places.push_back({index + 1, extension.resolve(record.address), record.count});
    } else if (record.type == kEndOfFile) {
      break;
    } else if (isExtension(record.type)) {
      extension.take(record.type, lines[index]);
    }
  }
  return places;
}
