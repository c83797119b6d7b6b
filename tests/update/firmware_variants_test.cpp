// The four embedded firmware texts: which variant reads which text, the shape of each text,
// and the checksum the boot loader will report after programming each image.
#include "update/firmware_variants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "core/updater_state.h"
#include "image/intel_hex.h"
#include "support/portable.h"
#include "update/hardware_variants.h"
#include "update/test_firmware_mark.h"

namespace {

const char kDefaultFileName[] = "QLM7T248_V10_20150203_A34A.hex";

struct Expected {
  std::uint8_t variantIndex;
  const char* memoName;
  std::uint32_t imageSize;       // N
  std::uint32_t lengthField;     // what the first update packet announces
  std::uint16_t loaderChecksum;  // what the boot loader reports after programming
  std::size_t lines;
  std::size_t lastDataCount;
};

void PrintTo(const Expected& e, std::ostream* os) {
  *os << e.memoName;
}

const Expected kVariants[] = {
    {8, "Memo5", 82316, 82316, 0x2D7B, 5149, 12},
    {15, "Memo6", 82180, 82179, 0xEB1A, 5141, 4},
    {16, "Memo2", 82316, 82316, 0x2E08, 5149, 12},
    {17, "Memo7", 82180, 82179, 0xEBA5, 5141, 4},
};

// The boot loader's sum, written out here rather than taken from the updater.
std::uint16_t sum16(const std::uint8_t* bytes, std::size_t length) {
  return static_cast<std::uint16_t>(std::accumulate(bytes, bytes + length, std::uint32_t{0}));
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FirmwareVariants : public testing::TestWithParam<Expected> {
 protected:
  void SetUp() override { resetUpdaterState(); }
  void TearDown() override { resetUpdaterState(); }

  static bool load(std::uint8_t variantIndex) {
    state.variantIndex = variantIndex;
    state.imageInfo.size = 0;
    // (std::string("...") + kDefaultFileName: GCC 12 at -O2 wrongly finds a copy out of bounds
    // in the inlined concatenation, once the standard headers come precompiled.)
    const std::string path = "/opt/quellpad/" + std::string(kDefaultFileName);
    return loadImage(path, firmwareText(variantIndex).value());
  }
};

TEST_P(FirmwareVariants, EmbeddedTextIsTheCommittedFileOfItsName) {
  const Expected& e = GetParam();
  const std::optional<std::string_view> text = firmwareText(e.variantIndex);
  ASSERT_TRUE(text);
  const std::string committed =
      readFile(std::filesystem::path(QUELLPAD_FIRMWARE_DIR) / (std::string(e.memoName) + ".hex"));
  ASSERT_FALSE(committed.empty());
  EXPECT_TRUE(*text == committed);
}

TEST_P(FirmwareVariants, TextHasTheRecordLayoutOfTheImages) {
  const Expected& e = GetParam();
  const std::vector<std::string_view> lines = splitLines(firmwareText(e.variantIndex).value());
  ASSERT_EQ(lines.size(), e.lines);
  EXPECT_EQ(lines[0], ":020000040000FA");
  EXPECT_EQ(lines[4097], ":020000040001F9");
  EXPECT_EQ(lines[e.lines - 2].substr(0, 9), ":04000005");
  EXPECT_EQ(lines[e.lines - 1], ":00000001FF");
  for (std::size_t i = 1; i < e.lines - 2; ++i) {
    if (i == 4097) continue;
    const std::size_t count = i == e.lines - 3 ? e.lastDataCount : 16;
    ASSERT_EQ(lines[i].size(), 11 + 2 * count) << "line " << i;
    ASSERT_EQ(hexField(lines[i], 1, 2), count) << "line " << i;
    ASSERT_EQ(hexField(lines[i], 7, 2), 0x00u) << "line " << i;
    ASSERT_EQ(hexField(lines[i], 3, 4), ((i < 4097 ? i - 1 : i - 2) * 16) & 0xFFFF) << "line " << i;
    ASSERT_TRUE(std::none_of(lines[i].begin(), lines[i].end(), ::islower)) << "line " << i;
  }
}

TEST_P(FirmwareVariants, LoadsWithStartZeroAndItsSize) {
  const Expected& e = GetParam();
  ASSERT_TRUE(load(e.variantIndex));
  EXPECT_EQ(state.imageInfo.startAddress, 0u);
  EXPECT_EQ(state.imageInfo.size, e.imageSize);
}

// The test texts are fitted so that a boot loader that sums the bytes (the device model)
// reports the table's checksum. A vendor's image need not sum to it: its checksum is what the
// vendor's boot loader reports, given with the texts.
TEST_P(FirmwareVariants, TestTextSumsToTheTablesChecksumForBothLoaderGenerations) {
  const Expected& e = GetParam();
  if (!textCarriesTestMark(firmwareText(e.variantIndex).value()))
    GTEST_SKIP() << "not test firmware: the byte sum is no rule";
  ASSERT_TRUE(load(e.variantIndex));
  // Loaders from version 0x23 on: the sum below the first packet's length field.
  EXPECT_EQ(sum16(state.apromImage.data(), e.lengthField), e.loaderChecksum);
  // Older loaders: the read-checksum command over all N bytes.
  EXPECT_EQ(sum16(state.apromImage.data(), e.imageSize), e.loaderChecksum);
}

INSTANTIATE_TEST_SUITE_P(Embedded, FirmwareVariants, testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.memoName); });

// Variants 15 and 17 announce one byte less than they send. The boot loader programs whole
// 32-bit words up to the announced length, and every packet ends on a word (48 + 56k bytes):
// the last byte reaches flash only while the announced length does not end on a word.
TEST(VariantTable, AOneShortLengthFieldStillCoversTheLastByte) {
  int oneShort = 0;
  for (const HardwareVariant& variant : hardwareVariants()) {
    if (!variant.lengthOneShort) continue;
    ++oneShort;
    const std::uint32_t length = lengthField(variant, variant.imageSize);
    EXPECT_EQ(length, variant.imageSize - 1) << variant.textName;
    EXPECT_NE(length % 4, 0u) << variant.textName << ": the last byte would stay erased";
  }
  EXPECT_EQ(oneShort, 2);  // 15 and 17
}

std::vector<std::uint8_t> loadedImage(std::uint8_t variantIndex) {
  resetUpdaterState();
  EXPECT_TRUE(loadImage(kDefaultFileName, firmwareText(variantIndex).value()));
  return {state.apromImage.begin(), state.apromImage.begin() + state.imageInfo.size};
}

TEST(FirmwareVariantChoice, SixteenReadsMemo2AndFifteenReadsMemo6) {
  EXPECT_EQ(firmwareText(16), firmwareVariants()[2].text);
  EXPECT_EQ(firmwareVariants()[2].memoName, "Memo2");
  EXPECT_EQ(firmwareText(15), firmwareVariants()[1].text);
  EXPECT_EQ(firmwareVariants()[1].memoName, "Memo6");
  EXPECT_EQ(loadedImage(16).size(), 82316u);
  EXPECT_EQ(loadedImage(15).size(), 82180u);
  resetUpdaterState();
}

TEST(FirmwareVariantChoice, OnlyTheFourVariantsHaveAText) {
  for (int index : {0, 1, 7, 9, 14, 18, 255})
    EXPECT_FALSE(firmwareText(static_cast<std::uint8_t>(index))) << index;
}

TEST(FirmwareVariantChoice, ImagesOfTheSameLayoutDifferInData) {
  EXPECT_NE(loadedImage(8), loadedImage(16));
  EXPECT_NE(loadedImage(15), loadedImage(17));
  resetUpdaterState();
}

TEST(FirmwareVariantChoice, FilesInTheWorkingDirectoryHaveNoEffect) {
  const std::filesystem::path dir = testing_support::makeTemporaryFolder("quellpad-cwd-");
  ASSERT_FALSE(dir.empty());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  // A valid, different image under the default name, where a file would be looked for.
  std::ofstream(dir / kDefaultFileName) << ":0100000042BD\n:00000001FF\n";
  std::ofstream(dir / "Memo5.hex") << ":0100000042BD\n:00000001FF\n";

  for (const std::string& name :
       {std::string(kDefaultFileName), (dir / kDefaultFileName).string()}) {
    resetUpdaterState();
    EXPECT_TRUE(loadImage(name, firmwareText(8).value()));
    EXPECT_EQ(state.imageInfo.size, 82316u) << name;
    EXPECT_EQ(sum16(state.apromImage.data(), state.imageInfo.size), 0x2D7B) << name;
  }

  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  resetUpdaterState();
}

}  // namespace
