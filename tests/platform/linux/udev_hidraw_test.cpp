// The two pieces of text handling in the udev side of the backend: HID_ID and path order.
#include "platform/linux/udev_hidraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace platform::hidraw {
namespace {

// In rows that are not valid the two IDs are placeholders and are not compared.
struct HidIdCase {
  const char* text;
  bool valid;
  std::uint16_t vendorId;
  std::uint16_t productId;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HidIdCase. Failures then show the text instead of the raw bytes of the struct.
void PrintTo(const HidIdCase& c, std::ostream* out) {
  *out << '"' << c.text << '"';
}

class ParseHidId : public testing::TestWithParam<HidIdCase> {};

TEST_P(ParseHidId, ReadsVendorAndProductOrRejects) {
  const HidIdCase& c = GetParam();
  const std::optional<HidIds> ids = parseHidId(c.text);
  // Stops the test on a mismatch, because the lines below dereference the result whenever the row
  // is valid.
  ASSERT_EQ(ids.has_value(), c.valid) << c.text;
  if (c.valid) {
    EXPECT_EQ(ids->vendorId, c.vendorId);
    EXPECT_EQ(ids->productId, c.productId);
  }
}

// The first field does not appear in the result. Vendor and product may have fewer than eight
// digits but not nine, even if the value would fit. Too large a value is rejected, not cut down:
// 00010416 is 66582, over 65535, and keeping its low 16 bits would turn it into the boot loader's
// 0x0416.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseHidId,
    testing::Values(HidIdCase{"0003:00000416:0000A316", true, 0x0416, 0xA316},  // boot loader
                    HidIdCase{"0003:0000054C:000005C4", true, 0x054C, 0x05C4},  // controller
                    HidIdCase{"0005:0000054c:000005c4", true, 0x054C, 0x05C4},  // lower case
                    HidIdCase{"3:416:A316", true, 0x0416, 0xA316},              // short fields
                    HidIdCase{"0003:0000FFFF:00000000", true, 0xFFFF, 0x0000},
                    HidIdCase{"0003:00010416:0000A316", false, 0, 0},     // vendor over 16 bits
                    HidIdCase{"0003:00000416:0001A316", false, 0, 0},     // product over 16 bits
                    HidIdCase{"0003:000000416:0000A316", false, 0, 0},    // 9 digits
                    HidIdCase{"0003:00000416", false, 0, 0},              // product missing
                    HidIdCase{"0003:00000416:", false, 0, 0},             // product empty
                    HidIdCase{"0003::0000A316", false, 0, 0},             // vendor empty
                    HidIdCase{"0003:00000416:0000A316:01", false, 0, 0},  // a fourth field
                    HidIdCase{"0003:0000041G:0000A316", false, 0, 0},     // not hexadecimal
                    HidIdCase{"0003:-0000416:0000A316", false, 0, 0},     // sign
                    HidIdCase{"0003:00000416:0000A316 ", false, 0, 0},    // trailing space
                    HidIdCase{"", false, 0, 0}));

TEST(NaturalLess, NumbersCompareByValue) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  // Several pairs appear both ways round, and one compares a path with itself, because std::sort
  // needs a strict order in which nothing is less than itself. The two longest numbers do not fit
  // in 64 bits, so converting digits to an integer would not do. In a2b10 and a2b9 the first runs
  // tie at 2, and 10 against 9 decides.
  const Case cases[] = {
      {"/dev/hidraw2", "/dev/hidraw10", true},
      {"/dev/hidraw10", "/dev/hidraw2", false},
      {"/dev/hidraw9", "/dev/hidraw9", false},
      {"/dev/hidraw", "/dev/hidraw0", true},  // a prefix first
      {"/dev/hidraw0", "/dev/hidraw", false},
      {"/dev/hidraw1", "/dev/hidraw01", false},  // equal by value: plain order decides
      {"/dev/hidraw01", "/dev/hidraw1", true},
      {"/dev/hidraw99999999999999999999", "/dev/hidraw100000000000000000000", true},
      {"/dev/hidraw3", "/dev/usb/hiddev0", true},  // text before the numbers decides
      {"a2b10", "a2b9", false},                    // every digit run counts
      {"a2b9", "a2b10", true},
  };
  // EXPECT lets the loop go on after a failure, and the message names the pair concerned.
  for (const Case& c : cases) EXPECT_EQ(naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// Plain string order would give 0, 1, 10, 11, 2, 3, since it compares the first digits only as
// characters.
TEST(NaturalLess, SortsDeviceNodesAsAPersonWould) {
  std::vector<std::string> nodes = {"/dev/hidraw10", "/dev/hidraw2",  "/dev/hidraw1",
                                    "/dev/hidraw0",  "/dev/hidraw11", "/dev/hidraw3"};
  std::sort(nodes.begin(), nodes.end(),
            [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
  // The parentheses around the vector keep the macro from taking the commas between its elements
  // as argument separators.
  EXPECT_EQ(nodes, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2",
                                             "/dev/hidraw3", "/dev/hidraw10", "/dev/hidraw11"}));
}

}  // namespace
}  // namespace platform::hidraw
