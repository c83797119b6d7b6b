// The build's check of a firmware text against its variant row: small texts, each breaking
// one rule, against small rows of the same shape as the variant table's.
#include "firmware_check.h"
#include "update/test_firmware_mark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// One Intel HEX record with its checksum (or a wrong one).
std::string record(int type, std::uint32_t address, const std::vector<std::uint8_t>& data,
                   bool badChecksum = false) {
  std::uint32_t sum = static_cast<std::uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) +
                      static_cast<std::uint32_t>(type);
  char field[16];
  std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(data.size()),
                address & 0xFFFF, type);
  std::string line = field;
  for (std::uint8_t byte : data) {
    std::snprintf(field, sizeof field, "%02X", byte);
    line += field;
    sum += byte;
  }
  std::snprintf(field, sizeof field, "%02X\n",
                (0x100 - (sum & 0xFF) + (badChecksum ? 1 : 0)) & 0xFF);
  return line + field;
}

std::string data(std::uint32_t address, const std::vector<std::uint8_t>& bytes,
                 bool badChecksum = false) {
  return record(0x00, address, bytes, badChecksum);
}

std::string upperWord(std::uint16_t word) {
  return record(0x04, 0, {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)});
}

const std::string kEnd = ":00000001FF\n";

std::string text(std::initializer_list<std::string> records) {
  std::string joined;
  for (const std::string& r : records) joined += r;
  return joined;
}

// Six bytes whose first five add up to 0x00FF and whose last is 0x00.
const std::vector<std::uint8_t> kSix = {0x11, 0x22, 0x33, 0x44, 0x55, 0x00};

// `count` bytes of 0x01, the last 0x00.
std::vector<std::uint8_t> ones(std::size_t count) {
  std::vector<std::uint8_t> bytes(count, 0x01);
  bytes.back() = 0x00;
  return bytes;
}

// A row like the variant table's: full length field (as variants 8, 16) or one short (15, 17).
HardwareVariant row(std::uint32_t size, std::uint16_t checksum, bool lengthOneShort) {
  return {'1', 15, checksum, "caption", "Memo6.hex", size, lengthOneShort};
}

struct CheckCase {
  const char* name;
  std::string text;
  HardwareVariant variant;
  std::size_t line;  // 0: the text passes
  const char* rule;  // a part of the rule's text
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

class FirmwareCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(FirmwareCheck, NamesTheLineAndTheRule) {
  const CheckCase& c = GetParam();
  const std::optional<FirmwareFault> fault = checkFirmwareText(c.text, c.variant);
  if (c.line == 0) {
    EXPECT_FALSE(fault) << fault->line << ": " << fault->rule;
    return;
  }
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->line, c.line) << fault->rule;
  EXPECT_NE(fault->rule.find(c.rule), std::string::npos) << fault->rule;
}

const CheckCase kCases[] = {
    {"FullLengthPasses", text({data(0, kSix), kEnd}), row(6, 0x00FF, false), 0, ""},
    {"OneShortLengthPasses", text({data(0, kSix), kEnd}), row(6, 0x00FF, true), 0, ""},
    {"LowerCaseDigits", text({":0100000042bd\n", kEnd}), row(1, 0x42, false), 1, "upper-case"},
    {"CrLfLineEnds", text({data(0, kSix), ":00000001FF\r\n"}), row(6, 0x00FF, false), 2,
     "LF line ends"},
    {"LineWithoutColon", text({data(0, kSix), "0600000011\n", kEnd}), row(6, 0x00FF, false), 2,
     "does not start a record"},
    {"BadRecordChecksum", text({data(0, {1, 2, 3}), data(3, {4, 5, 0}, true), kEnd}),
     row(6, 15, false), 2, "record checksum"},
    {"NoEndOfFile", text({data(0, kSix)}), row(6, 0x00FF, false), 1, "no end-of-file"},
    {"DataStartAboveTheApromStart", text({data(0x10, kSix), kEnd}), row(6, 0x00FF, false), 1,
     "not at the APROM start"},
    {"Gap", text({data(0, {1, 2, 3}), data(4, {4, 5, 0}), kEnd}), row(7, 15, false), 2,
     "gap: no data from 0x3 to 0x3"},
    {"Overlap", text({data(0, {1, 2, 3, 4}), data(2, {4, 5, 0}), kEnd}), row(5, 15, false), 2,
     "overlap"},
    {"DataPastAprom", text({data(0, kSix), upperWord(1), data(0xFFFC, {1, 2, 3, 4, 5, 6}), kEnd}),
     row(0x20002, 0x00FF, false), 3, "past the end of APROM (0x20000)"},
    {"SizeDiffersFromTheTable", text({data(0, kSix), kEnd}), row(7, 0x00FF, false), 1,
     "holds 6 bytes, the variant table says 7"},
    // The boot loader's checksum is the table's, given with the texts: the bytes need not sum
    // to it, whatever the last byte or the length field.
    {"ByteSumDiffersFromTheTable", text({data(0, kSix), kEnd}), row(6, 0x1234, false), 0, ""},
    {"OneShortLastByteNotZero", text({data(0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x5A}), kEnd}),
     row(6, 0x00FF, true), 0, ""},
    {"OneShortLengthAMultipleOfFour", text({data(0, ones(5)), kEnd}), row(5, 0xBEEF, true), 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Texts, FirmwareCheck, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// What a text that passes holds, shown beside the table's checksum: its byte sums below the
// length field and over all bytes, and whether it carries the test mark.
struct FactsCase {
  const char* name;
  std::string text;
  HardwareVariant variant;
  std::uint32_t lengthField;
  std::uint16_t streamSum, fullSum;
  bool marked;
};

void PrintTo(const FactsCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<std::uint8_t> markFollowedBy(std::vector<std::uint8_t> rest) {
  // Sized once and copied into: GCC 12 at -O2 takes an insert after the mark for a write past
  // its end (a false -Warray-bounds).
  std::vector<std::uint8_t> bytes(kTestFirmwareMark.size() + rest.size());
  std::copy(kTestFirmwareMark.begin(), kTestFirmwareMark.end(), bytes.begin());
  std::copy(rest.begin(), rest.end(), bytes.begin() + std::ptrdiff_t(kTestFirmwareMark.size()));
  return bytes;
}

std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t from,
                                std::size_t count) {
  return {bytes.begin() + from, bytes.begin() + from + count};
}

std::uint16_t sum(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t total = 0;
  for (std::uint8_t byte : bytes) total += byte;
  return static_cast<std::uint16_t>(total);
}

const std::vector<std::uint8_t> kMarked = markFollowedBy({0x10, 0x20});
const std::vector<std::uint8_t> kAlmostMarked = [] {
  std::vector<std::uint8_t> bytes = kMarked;
  bytes[31] ^= 0x01;  // the mark's last byte off by one bit
  return bytes;
}();

class FirmwareFactsTest : public testing::TestWithParam<FactsCase> {};

TEST_P(FirmwareFactsTest, SaysWhatThePassingTextHolds) {
  const FactsCase& c = GetParam();
  FirmwareFacts facts;
  const std::optional<FirmwareFault> fault = checkFirmwareText(c.text, c.variant, &facts);
  ASSERT_FALSE(fault) << fault->line << ": " << fault->rule;
  EXPECT_EQ(facts.size, c.variant.imageSize);
  EXPECT_EQ(facts.lengthField, c.lengthField);
  EXPECT_EQ(facts.streamSum, c.streamSum);
  EXPECT_EQ(facts.fullSum, c.fullSum);
  EXPECT_EQ(facts.carriesTestMark, c.marked);
}

const FactsCase kFacts[] = {
    {"FullLength", text({data(0, kSix), kEnd}), row(6, 0x1234, false), 6, 0x00FF, 0x00FF, false},
    {"OneShortLength", text({data(0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x5A}), kEnd}),
     row(6, 0x1234, true), 5, 0x00FF, 0x0159, false},
    {"Marked", text({data(0, slice(kMarked, 0, 16)), data(16, slice(kMarked, 16, 18)), kEnd}),
     row(34, 0, false), 34, sum(kMarked), sum(kMarked), true},
    // The records in another order and of other sizes place the same bytes.
    {"MarkedInOtherRecords",
     text({data(20, slice(kMarked, 20, 14)), data(0, slice(kMarked, 0, 7)),
           data(7, slice(kMarked, 7, 13)), kEnd}),
     row(34, 0, false), 34, sum(kMarked), sum(kMarked), true},
    {"OneBitOffTheMark",
     text({data(0, slice(kAlmostMarked, 0, 16)), data(16, slice(kAlmostMarked, 16, 18)), kEnd}),
     row(34, 0, false), 34, sum(kAlmostMarked), sum(kAlmostMarked), false},
    // The mark must start at the APROM start: one byte later it is not the mark.
    {"MarkOneByteLate",
     text(
         {data(0, {0x00}), data(1, slice(kMarked, 0, 16)), data(17, slice(kMarked, 16, 18)), kEnd}),
     row(35, 0, false), 35, sum(kMarked), sum(kMarked), false},
};

INSTANTIATE_TEST_SUITE_P(Texts, FirmwareFactsTest, testing::ValuesIn(kFacts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
