// The build's check of a firmware text against its variant row: small texts, each breaking
// one rule, against small rows of the same shape as the variant table's.
#include "firmware_check.h"

#include <gtest/gtest.h>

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

// Six bytes whose first five add up to 0x00FF and whose last is 0x00: both loader generations
// then report 0x00FF, whether the length field says 6 or 5.
const std::vector<std::uint8_t> kSix = {0x11, 0x22, 0x33, 0x44, 0x55, 0x00};

// `count` bytes of 0x01, the last 0x00: the stream sum over count - 1 bytes is count - 1.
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
    {"ChecksumDiffersFromTheTable", text({data(0, kSix), kEnd}), row(6, 0x0100, false), 1,
     "is 0x00FF, the variant table expects 0x0100"},
    {"OneShortLastByteNotZero", text({data(0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x5A}), kEnd}),
     row(6, 0x00FF, true), 1, "the last byte is 0x5A, not 0x00"},
    {"OneShortLengthAMultipleOfFour", text({data(0, ones(5)), kEnd}), row(5, 4, true), 1,
     "length field 4 is a multiple of 4"},
    // 48 bytes fill the first packet exactly: the last byte would travel in a packet of its own.
    {"OneShortLengthEndsTheFirstPacket",
     text({data(0, std::vector<std::uint8_t>(16, 1)), data(16, std::vector<std::uint8_t>(16, 1)),
           data(32, std::vector<std::uint8_t>(16, 1)), data(48, {0}), kEnd}),
     row(49, 48, true), 4, "length field 48 is a multiple of 4"},
    {"FullLengthMultipleOfFourPasses", text({data(0, ones(5)), data(5, {1, 1, 1}), kEnd}),
     row(8, 7, false), 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Texts, FirmwareCheck, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
