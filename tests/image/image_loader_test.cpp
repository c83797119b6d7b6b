// loadImage and readIntelHex on the updater state: which names choose the reader, what a
// capacity below the image stores, and that a refused call leaves the state alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/updater_state.h"
#include "image/intel_hex.h"

namespace {

// Drives the loader through the global `state`, where the reader leaves both the bytes and the
// image description. Each test starts with buffer and description full of marks, reads valid text
// made by hexText, and tells from the marks what was written. The name cases keep the text fixed
// and vary the file name; the capacity test keeps the text and varies the limit.
constexpr std::uint8_t kSentinel = 0xA5;
constexpr ImageInfo kMarkedInfo{0x1234, 0x5678};
constexpr std::uint32_t kTextSize = 0x150;  // more than one 0x100 capacity, not a record multiple

// `size` bytes from address 0 as Intel HEX records of up to 16 bytes, then end-of-file.
std::string hexText(std::uint32_t size) {
  std::string text;
  char field[3];
  for (std::uint32_t address = 0; address < size; address += 16) {
    const std::uint32_t count = std::min<std::uint32_t>(16, size - address);
    // The type byte is 00 and adds nothing. The text has no base records, so the 16-bit address
    // field limits `size` to 0x10000.
    std::uint32_t sum = count + (address >> 8) + (address & 0xFF);
    std::snprintf(field, sizeof field, "%02X", count);
    text += std::string(":") + field;
    std::snprintf(field, sizeof field, "%02X", (address >> 8) & 0xFF);
    text += field;
    std::snprintf(field, sizeof field, "%02X", address & 0xFF);
    text += std::string(field) + "00";
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t value = ((address + i) * 7 + 1) & 0xFF;
      sum += value;
      std::snprintf(field, sizeof field, "%02X", value);
      text += field;
    }
    // Two's complement of the sum's low byte: the first record sums to 0x368, so it ends in 98.
    // The outer mask turns 0x100 into 00 when that low byte is zero; three digits would not fit
    // `field`.
    std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    text += std::string(field) + "\n";
  }
  return text + ":00000001FF\n";
}

class ImageLoader : public testing::Test {
 protected:
  // The marks go on after the reset, so that they are what the test finds.
  void SetUp() override {
    resetUpdaterState();
    state.apromImage.fill(kSentinel);
    state.imageInfo = kMarkedInfo;
  }
  void TearDown() override { resetUpdaterState(); }

  static void expectUntouched() {
    EXPECT_EQ(state.imageInfo.startAddress, kMarkedInfo.startAddress);
    EXPECT_EQ(state.imageInfo.size, kMarkedInfo.size);
    EXPECT_TRUE(std::all_of(state.apromImage.begin(), state.apromImage.end(),
                            [](std::uint8_t b) { return b == kSentinel; }));
  }
};

struct NameCase {
  const char* name;
  std::string fileName;
  bool readsHex;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class ImageLoaderName : public ImageLoader, public testing::WithParamInterface<NameCase> {};

TEST_P(ImageLoaderName, OnlyTheLastThreeCharactersChooseTheReader) {
  const NameCase& c = GetParam();
  // The text is valid in every case, so the file name alone decides the result.
  EXPECT_EQ(loadImage(c.fileName, hexText(kTextSize)), c.readsHex);
  if (c.readsHex) {
    EXPECT_EQ(state.imageInfo.startAddress, 0u);
    EXPECT_EQ(state.imageInfo.size, kTextSize);
  } else {
    expectUntouched();
  }
}

const NameCase kNameCases[] = {
    {"DefaultFileName", "/opt/quellpad/QLM7T248_V10_20150203_A34A.hex", true},
    {"NoFileMissingIsNeeded", "/nonexistent/dir/x.hex", true},
    {"OnlyHex", "hex", true},
    {"UpperCase", "QLM7T248_V10_20150203_A34A.HEX", false},
    {"MixedCase", "x.Hex", false},
    {"TrailingCharacter", "x.hexa", false},
    {"TrailingSpace", "x.hex ", false},
    {"OtherFormat", "x.bin", false},
    {"TwoCharacters", "ex", false},
    {"Empty", "", false},
};

INSTANTIATE_TEST_SUITE_P(Names, ImageLoaderName, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageLoader, CapacityBelowTheImageStoresOnlyWhatFits) {
  const std::string text = hexText(kTextSize);
  ASSERT_TRUE(readIntelHex(text, kApromImageCapacity));
  // Copied before the refill below, as the reference for the second read.
  const std::vector<std::uint8_t> head(state.apromImage.begin(), state.apromImage.begin() + 0x100);

  state.apromImage.fill(kSentinel);
  // Sixteen records end exactly at 0x100 and fit; the seventeenth would fill 0x100 to 0x10F and is
  // refused.
  EXPECT_FALSE(readIntelHex(text, 0x100));
  EXPECT_EQ(state.imageInfo.size, kTextSize);  // the scan got that far
  EXPECT_TRUE(std::equal(head.begin(), head.end(), state.apromImage.begin()));
  // Neither clearing nor storing may go past the capacity.
  EXPECT_TRUE(std::all_of(state.apromImage.begin() + 0x100, state.apromImage.end(),
                          [](std::uint8_t b) { return b == kSentinel; }));
}

}  // namespace
