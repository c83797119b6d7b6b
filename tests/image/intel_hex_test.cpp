// The Intel HEX reader core on small inline texts: what it stores, what it reports in
// `imageInfo`, and what it leaves alone when a read fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "image/intel_hex.h"

namespace {

// Record lines with correct checksums, computed here independently of the reader.
std::string record(std::uint8_t type, std::uint16_t address,
                   const std::vector<std::uint8_t>& data) {
  // Count, address high byte, address low byte, type: the order of the fields in a record. The
  // count is a single byte, so `data` can hold at most 255 bytes.
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                     static_cast<std::uint8_t>(address >> 8),
                                     static_cast<std::uint8_t>(address), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  // Negating the sum makes all bytes of the record, checksum included, add up to 0 modulo 256. For
  // data(0, {0x11, 0x22}) the sum is 0x35, the checksum 0xCB and the line :020000001122CB.
  bytes.push_back(static_cast<std::uint8_t>(-sum));
  std::string line = ":";
  for (std::uint8_t b : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    line += digits;
  }
  return line;
}
std::string data(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
  return record(0x00, address, bytes);
}
// Type 04 carries the upper 16 bits of the addresses that follow: linearBase(0x0007) and then data
// at 0xFFF0 means address 0x7FFF0.
std::string linearBase(std::uint16_t upper) {
  return record(0x04, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}
// Type 02 carries a base in units of 16 bytes: after segmentBase(0x1000), data at 0x0010 belongs
// at address 0x10010.
std::string segmentBase(std::uint16_t base) {
  return record(0x02, 0, {static_cast<std::uint8_t>(base >> 8), static_cast<std::uint8_t>(base)});
}
// Relies on `line` ending in its two checksum digits with no line break after them, as record()
// returns it.
std::string withChecksum(std::string line, const char* checksum) {
  return line.replace(line.size() - 2, 2, checksum);
}
// `count` bytes counting up from `first`.
std::vector<std::uint8_t> run(std::uint8_t first, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}
// Has to stay above kReadCases: both are built at start-up in the order they stand, and the table
// copies this string.
const std::string kEndOfFile = ":00000001FF";

// Differs from 0x00, so that a cleared byte can be told from one that was never written.
constexpr std::uint8_t kSentinel = 0xA5;
constexpr ImageInfo kUntouchedInfo{0xDEAD, 0xBEEF};

struct Placed {
  // Counts from the start of the buffer, not from address 0 of the text: in
  // SameHighestStartFirstShorter the data at address 0x100 is expected at offset 0.
  std::uint32_t offset;
  std::vector<std::uint8_t> bytes;
};

struct ReadCase {
  const char* name;
  std::vector<std::string> lines;
  bool succeeds;
  std::optional<ImageInfo> info;  // none: `imageInfo` untouched
  bool cleared;                   // false: every byte of the buffer still holds the sentinel
  std::vector<Placed> stored;     // when cleared: these bytes, 0x00 elsewhere below capacity
  // Last and with a default, so that a case gives it only when the limit itself is tested.
  std::uint32_t capacity = kApromImageCapacity;
};

// GoogleTest calls this to describe a parameter; without it a failure would show the struct as raw
// bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class IntelHexRead : public testing::TestWithParam<ReadCase> {};

// Builds the whole expected buffer and compares it with the real one byte for byte, so a stray
// write shows wherever in the buffer it lands, also beyond the capacity.
TEST_P(IntelHexRead, StoresAndReports) {
  const ReadCase& c = GetParam();
  std::vector<std::uint8_t> image(kApromImageCapacity, kSentinel);
  ImageInfo info = kUntouchedInfo;

  // The views point into the strings of the parameter, which outlive the call.
  const std::vector<std::string_view> lines(c.lines.begin(), c.lines.end());
  EXPECT_EQ(readIntelHexLines(lines, c.capacity, image, info), c.succeeds);

  const ImageInfo expectedInfo = c.info.value_or(kUntouchedInfo);
  EXPECT_EQ(info.startAddress, expectedInfo.startAddress);
  EXPECT_EQ(info.size, expectedInfo.size);

  std::vector<std::uint8_t> expected(kApromImageCapacity, kSentinel);
  if (c.cleared) {
    // The minimum matters for the case with capacity 0xFFFFFFFF, where the fill would otherwise
    // run past the vector.
    std::fill_n(expected.begin(), std::min<std::size_t>(c.capacity, expected.size()), 0x00);
    // The copy checks no bounds, so each entry of `stored` has to lie wholly inside the buffer.
    for (const Placed& p : c.stored) std::copy(p.bytes.begin(), p.bytes.end(), &expected[p.offset]);
  }
  const auto [got, want] = std::mismatch(image.begin(), image.end(), expected.begin());
  // The message is evaluated only when the check fails, so neither iterator is dereferenced when
  // both are at the end.
  EXPECT_TRUE(got == image.end()) << "first difference at offset 0x" << std::hex
                                  << (got - image.begin()) << ": 0x" << int{*got} << ", expected 0x"
                                  << int{*want};
}

// Offsets count from the lowest data start. The size runs from there to the end of the record with
// the highest start, the first one if several share it: in OutOfOrderGapsAndOverlaps 0x20 + 4 - 0
// gives 0x24. Sums wrap at 32 bits, so in TopOfAddressSpace 0xFFFFFFF0 + 16 - 0xFFFFFFF0 is still
// 16. Failures differ in what they leave: a line without a colon before the end-of-file record
// changes nothing, a missing end-of-file record still sets `info`, and a bounds or checksum
// failure comes after the clearing and keeps what was stored by then.
const ReadCase kReadCases[] = {
    {"EndOfFileOnly", {kEndOfFile}, true, ImageInfo{0, 0}, true, {}},
    {"LinesAfterEndOfFileNeverLookedAt",
     {data(0, {0x11, 0x22}), kEndOfFile, "", "garbage", ":0400000001", data(0, {0x99})},
     true,
     ImageInfo{0, 2},
     true,
     {{0, {0x11, 0x22}}}},
    {"SegmentBaseTimesSixteen",
     {data(0, {0x01}), segmentBase(0x1000), data(0x0010, {0xAB, 0xCD}), kEndOfFile},
     true,
     ImageInfo{0, 0x10012},
     true,
     {{0, {0x01}}, {0x10010, {0xAB, 0xCD}}}},
    {"SameHighestStartSizeUsesFirstCount",
     {data(0, {0x01}), data(0x100, run(0x10, 16)), data(0x100, run(0xE0, 4)), kEndOfFile},
     true,
     ImageInfo{0, 0x110},
     true,
     {{0, {0x01}}, {0x100, {0xE0, 0xE1, 0xE2, 0xE3}}, {0x104, run(0x14, 12)}}},
    {"SameHighestStartFirstShorter",
     {data(0x100, run(0xE0, 4)), data(0x100, run(0x10, 16)), kEndOfFile},
     true,
     ImageInfo{0x100, 4},
     true,
     {{0, run(0x10, 16)}}},
    {"LastByteAt7FFFFAccepted",
     {data(0, {0x01}), linearBase(0x0007), data(0xFFF0, run(0x30, 16)), kEndOfFile},
     true,
     ImageInfo{0, 0x80000},
     true,
     {{0, {0x01}}, {0x7FFF0, run(0x30, 16)}}},
    {"LastByteAt80000Fails",
     {data(0, {0x01}), linearBase(0x0007), data(0xFFF1, run(0x30, 16)), kEndOfFile},
     false,
     ImageInfo{0, 0x80001},
     true,
     {{0, {0x01}}}},
    {"OutOfOrderGapsAndOverlaps",
     {data(0x20, run(0xC0, 4)), data(0x00, run(0xA0, 4)), data(0x02, run(0xB2, 3)), kEndOfFile},
     true,
     ImageInfo{0, 0x24},
     true,
     {{0x00, {0xA0, 0xA1, 0xB2, 0xB3, 0xB4}}, {0x20, run(0xC0, 4)}}},
    {"FirstLineEmpty", {"", data(0, {0x01}), kEndOfFile}, false, std::nullopt, false, {}},
    {"LineWithoutColonBeforeEndOfFile",
     {data(0, {0x01}), data(1, {0x02}).substr(1), kEndOfFile},
     false,
     std::nullopt,
     false,
     {}},
    {"NoEndOfFile",
     {data(0x10, {1, 2, 3}), data(0x40, {4})},
     false,
     ImageInfo{0x10, 0x31},
     false,
     {}},
    {"NoLinesAtAll", {}, false, ImageInfo{0, 0}, false, {}},
    {"LowerCaseDigits",
     {":02000000abcd86", kEndOfFile},
     true,
     ImageInfo{0, 2},
     true,
     {{0, {0xAB, 0xCD}}}},
    {"OnlyDataRecordsHaveChecksumsTested",
     {withChecksum(segmentBase(0), "00"), withChecksum(linearBase(0), "00"), ":0400000300000000FF",
      ":04000005000000C100", data(0, {0x42}), ":00000001AA"},
     true,
     ImageInfo{0, 1},
     true,
     {{0, {0x42}}}},
    {"BadDataChecksumKeepsItsBytes",
     {data(0, {1, 2}), withChecksum(data(2, {3, 4}), "00"), data(4, {5}), kEndOfFile},
     false,
     ImageInfo{0, 5},
     true,
     {{0, {1, 2, 3, 4}}}},
    // Four bytes announced, one written: the rest are absent and read as 0, so the checksum
    // (absent too) does not match.
    {"ShortDataLineFailsItsChecksum",
     {data(0, {0x11}), ":0400100001", kEndOfFile},
     false,
     ImageInfo{0, 0x14},
     true,
     {{0, {0x11}}, {0x10, {0x01}}}},
    // Data fields read leniently in a line of full length: " 1" is 1, "-1" is 0xFFFFFFFF (its
    // low byte is stored and summed), "0x" is 0; the checksum FD matches those values.
    {"LenientDataFieldsInFullLine",
     {":03000000 1-10xFD", kEndOfFile},
     true,
     ImageInfo{0, 3},
     true,
     {{0, {0x01, 0xFF, 0x00}}}},
    {"ShortEndOfFileLineAccepted",
     {data(0, {0x07}), ":00000001"},
     true,
     ImageInfo{0, 1},
     true,
     {{0, {0x07}}}},
    // A lone colon is an empty data record at address 0 whose absent checksum matches.
    {"LoneColonIsEmptyDataRecord", {":", kEndOfFile}, true, ImageInfo{0, 0}, true, {}},
    // "-1" reads as 0xFFFFFFFF: the end of the record must not wrap back into the buffer.
    {"NegativeByteCountCaughtByBounds",
     {data(0, {0x11}), ":-1000100", kEndOfFile},
     false,
     ImageInfo{0, 0},
     true,
     {{0, {0x11}}}},
    {"TopOfAddressSpace",
     {linearBase(0xFFFF), data(0xFFF0, run(0x50, 16)), kEndOfFile},
     true,
     ImageInfo{0xFFFFFFF0, 16},
     true,
     {{0, run(0x50, 16)}}},
    {"SmallCapacityBoundsAndClear",
     {data(0, run(0x60, 16)), data(0x10, {0x01}), kEndOfFile},
     false,
     ImageInfo{0, 0x11},
     true,
     {{0, run(0x60, 16)}},
     0x10},
    {"CapacityBeyondBufferIsLimitedToIt",
     {data(0, {0x01}), linearBase(0x0008), data(0, {0x02}), kEndOfFile},
     false,
     ImageInfo{0, 0x80001},
     true,
     {{0, {0x01}}},
     0xFFFFFFFF},
};

// The case names become part of the test names, so they have to be unique within the table and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Texts, IntelHexRead, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Outside the function because the hook takes no argument through which a counter could be passed.
int hookCalls = 0;
void countHookCall() {
  ++hookCalls;
}

TEST(IntelHexHook, CalledAfterEveryScannedRecordAndEveryStoredDataRecord) {
  std::vector<std::uint8_t> image(0x100);
  ImageInfo info;
  // The base record counts in the scan but not in the load, and the data record after the
  // end-of-file record counts in neither.
  const std::vector<std::string> text = {linearBase(0), data(0, {1}), data(1, {2}), kEndOfFile,
                                         data(2, {3})};
  const std::vector<std::string_view> lines(text.begin(), text.end());
  // Needed when the tests are repeated in one process, as the counter keeps its value between
  // runs.
  hookCalls = 0;
  setPendingMessagesHook(&countHookCall);
  // EXPECT rather than ASSERT: a failure must still reach the next line, or the hook would stay
  // set for the tests that follow.
  EXPECT_TRUE(readIntelHexLines(lines, 0x100, image, info));
  setPendingMessagesHook(nullptr);
  EXPECT_EQ(hookCalls, 4 + 2);  // scan: four records up to EOF; load: two data records
}

struct FieldCase {
  const char* name;
  std::string line;
  // Index of the field's first character, which may lie past the end of `line`: at 3 with a count
  // of 4, ":10FF0000" gives FF00.
  std::size_t position;
  std::size_t count;
  std::uint32_t value;
};

void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << c.name;
}

class HexField : public testing::TestWithParam<FieldCase> {};

TEST_P(HexField, ReadsLeniently) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(hexField(c.line, c.position, c.count), c.value);
}

// A minus sign negates in 32 bits, so "-FFF" is 0x100000000 - 0xFFF = 0xFFFFF001. The case with a
// NUL passes its length of 3, since a string made from the bare literal would end at the NUL.
const FieldCase kFieldCases[] = {
    {"UpperCase", "1A", 0, 2, 0x1A},
    {"LowerCase", "1a", 0, 2, 0x1A},
    {"FourDigits", "fFe0", 0, 4, 0xFFE0},
    {"AtPosition", ":10FF0000", 3, 4, 0xFF00},
    {"FieldTakenOnItsOwn", "123456", 0, 2, 0x12},
    {"LeadingSpace", " 7", 0, 2, 0x7},
    {"LeadingTab", "\t7", 0, 2, 0x7},
    {"PlusSign", "+5", 0, 2, 0x5},
    {"MinusNegates", "-1", 0, 2, 0xFFFFFFFF},
    {"MinusFourDigits", "-FFF", 0, 4, 0xFFFFF001},
    {"PrefixAlone", "0x", 0, 2, 0},
    {"PrefixAndDigits", "0x1F", 0, 4, 0x1F},
    {"UpperPrefix", "0X1f", 0, 4, 0x1F},
    {"StopsAtNonDigit", "1G", 0, 2, 0x1},
    {"NoDigits", "G1", 0, 2, 0},
    {"SignOnly", "- ", 0, 2, 0},
    {"Blank", "  ", 0, 2, 0},
    {"StopsAtNul",
     std::string("1\0"
                 "2",
                 3),
     0, 3, 0x1},
    {"PartlyPastEnd", "AB", 1, 2, 0xB},
    {"WhollyPastEnd", "AB", 2, 2, 0},
    {"FarPastEnd", "AB", std::string::npos, 2, 0},
    {"EmptyLine", "", 0, 4, 0},
    {"LongFieldKeepsLow32Bits", "123456789", 0, 9, 0x23456789},
};

INSTANTIATE_TEST_SUITE_P(Fields, HexField, testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The leniency is that of C's strtoul in base 16 on the field copied on its own (which also
// ends it at a NUL); compare every field of up to four characters over an alphabet that holds
// each kind of character the conversion treats differently.
TEST(HexFieldReference, AgreesWithStrtoulOnEveryShortField) {
  // The explicit length keeps the NUL in the alphabet; without it the string would stop before
  // that character.
  const std::string alphabet("019aFgxX \t+-:\0", 15);
  std::string field;
  int mismatches = 0;
  const auto check = [&] {
    // Going through c_str() cuts the copy at the first NUL, while hexField below gets the field
    // whole and has to stop there by itself.
    const std::string copy = field.c_str();
    // The cast makes the result independent of the width of unsigned long: "-1" gives 0xFFFFFFFF
    // whether that type has 32 or 64 bits.
    const auto reference = static_cast<std::uint32_t>(std::strtoul(copy.c_str(), nullptr, 16));
    const std::uint32_t value = hexField(field, 0, field.size());
    // The count goes up only when the values differ, and goes on after the fifth report, so the
    // final check sees the full number without flooding the output.
    if (value != reference && ++mismatches <= 5) {
      ADD_FAILURE() << "field \"" << field << "\": " << value << ", strtoul " << reference;
    }
  };
  // Four hexadecimal digits reach at most 0xFFFF, so strtoul never meets an overflow here; the
  // longer field is covered in kFieldCases.
  for (std::size_t length = 1; length <= 4; ++length) {
    // Indexes into `alphabet`, counted up like an odometer whose first position turns fastest.
    std::vector<std::size_t> digits(length, 0);
    while (true) {
      field.clear();
      for (std::size_t d : digits) field += alphabet[d];
      check();
      // An index that reaches the alphabet's size goes back to 0 and carries into the next: with
      // length 2, {14, 0} is followed by {0, 1}.
      std::size_t i = 0;
      while (i < length && ++digits[i] == alphabet.size()) digits[i++] = 0;
      // The carry has run out of the last position, so every combination of this length has been
      // checked.
      if (i == length) break;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

struct SplitCase {
  const char* name;
  std::string_view text;
  // Views of string literals, which live as long as the program, so the table can hold them
  // without copies.
  std::vector<std::string_view> lines;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitLines : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, AsAMemoHoldsThem) {
  EXPECT_EQ(splitLines(GetParam().text), GetParam().lines);
}

// A break ends a line rather than separating two, so "a\n" is one line and "\n" is one empty line.
// CR followed by LF is a single break; in the opposite order each of them counts.
const SplitCase kSplitCases[] = {
    {"Empty", "", {}},
    {"NoBreak", "a", {"a"}},
    {"FinalBreakAddsNoLine", "a\n", {"a"}},
    {"CrLf", "a\r\nb\r\n", {"a", "b"}},
    {"LoneCr", "a\rb", {"a", "b"}},
    {"EmptyLineKept", "a\n\nb", {"a", "", "b"}},
    {"OnlyABreak", "\n", {""}},
    {"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
};

INSTANTIATE_TEST_SUITE_P(Texts, SplitLines, testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
