// loadImage and readIntelHex on the updater state: which names choose the reader, which
// variants have a text, and that a refused call leaves the state alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/updater_state.h"
#include "image/intel_hex.h"

namespace {

constexpr std::uint8_t kSentinel = 0xA5;
constexpr ImageInfo kMarkedInfo{0x1234, 0x5678};
constexpr std::uint32_t kVariant8Size = 82316;

class ImageLoader : public testing::Test {
 protected:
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
  state.variantIndex = 8;
  EXPECT_EQ(loadImage(c.fileName), c.readsHex);
  if (c.readsHex) {
    EXPECT_EQ(state.imageInfo.startAddress, 0u);
    EXPECT_EQ(state.imageInfo.size, kVariant8Size);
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

class ImageLoaderVariant : public ImageLoader, public testing::WithParamInterface<int> {};

TEST_P(ImageLoaderVariant, VariantWithoutTextFailsAndTouchesNothing) {
  state.variantIndex = static_cast<std::uint8_t>(GetParam());
  EXPECT_FALSE(readIntelHex(kApromImageCapacity));
  EXPECT_FALSE(loadImage("QLM7T248_V10_20150203_A34A.hex"));
  expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Unknown, ImageLoaderVariant, testing::Values(0, 1, 7, 9, 14, 18, 255));

TEST_F(ImageLoader, CapacityBelowTheImageStoresOnlyWhatFits) {
  state.variantIndex = 8;
  ASSERT_TRUE(readIntelHex(kApromImageCapacity));
  const std::vector<std::uint8_t> head(state.apromImage.begin(), state.apromImage.begin() + 0x100);

  state.apromImage.fill(kSentinel);
  EXPECT_FALSE(readIntelHex(0x100));
  EXPECT_EQ(state.imageInfo.size, kVariant8Size);  // the scan got that far
  EXPECT_TRUE(std::equal(head.begin(), head.end(), state.apromImage.begin()));
  EXPECT_TRUE(std::all_of(state.apromImage.begin() + 0x100, state.apromImage.end(),
                          [](std::uint8_t b) { return b == kSentinel; }));
}

}  // namespace
