// The pictures the Windows window carries, as it decodes them (WIC) and chooses them (DPI).
//
// The 100 % pictures are compared pixel for pixel with what the project's drawing code drew
// on the build machine, with Qt: the file that QUELLPAD_DRAWN_PIXELS names (in the working
// directory), written by quellpad-draw-pictures (see its header for the format).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ui/drawn_pictures.h"
#include "win32/picture_scale.h"
#include "win32/png_decode.h"

namespace {

using win32ui::DecodedPicture;
using win32ui::PixelOrder;

// Thresholds follow from percent = dpi * 100 / 96, so 125 % covers up to 120 dpi and 150 % up to
// 144. One dpi more moves to the next scale: 121 gives 150, and 193 gives 300. Zero and negative
// values get the smallest scale, and everything above 288 dpi stays at 300.
TEST(DrawnScale, TheSmallestDrawnScaleAtLeastTheMonitorsElseTheLargest) {
  struct Case {
    int dpi;
    int percent;
  };
  const Case cases[] = {
      {96, 100},  {72, 100},  {0, 100},   {-5, 100},  {97, 125},
      {120, 125}, {121, 150}, {144, 150}, {168, 200}, {192, 200},
      {193, 300}, {240, 300}, {288, 300}, {384, 300}, {960, 300},
  };
  for (const Case& c : cases) EXPECT_EQ(win32ui::drawnScaleForDpi(c.dpi), c.percent) << c.dpi;
}

TEST(DrawnScale, PlacesScaleWithTheDpiRoundedToTheNearestPixel) {
  EXPECT_EQ(win32ui::scaledToDpi(639, 96), 639);
  EXPECT_EQ(win32ui::scaledToDpi(639, 144), 959);  // 958.5
  EXPECT_EQ(win32ui::scaledToDpi(479, 120), 599);  // 598.75
  EXPECT_EQ(win32ui::scaledToDpi(75, 192), 150);
  EXPECT_EQ(win32ui::scaledToDpi(-3, 144), -5);  // -4.5, away from zero as MulDiv
}

// The tolerance of 0.5 admits either rounding of an exact half: a logical width of 75 at 150 % is
// 112.5, so 112 and 113 both pass. left and top must be equal at each scale because they stay in
// logical pixels; only width and height grow.
TEST(DrawnPictures, EveryPictureIsCarriedAtEveryDrawnScale) {
  for (int number = 1; number <= 21; ++number) {
    for (const int percent : kDrawnScalesPercent) {
      const DrawnPicture* picture = findDrawnPicture(number, percent);
      ASSERT_NE(picture, nullptr) << "Image" << number << " at " << percent << " %";
      const DrawnPicture* logical = findDrawnPicture(number, 100);
      // Its pixel size is its logical size times the scale, rounded.
      EXPECT_NEAR(picture->width, logical->width * percent / 100.0, 0.5) << number;
      EXPECT_NEAR(picture->height, logical->height * percent / 100.0, 0.5) << number;
      EXPECT_EQ(picture->left, logical->left);
      EXPECT_EQ(picture->top, logical->top);
    }
  }
}

TEST(DrawnPictures, EachDecodesToTheSizeTheIndexGivesAndOpaqueOnesHaveNoTransparentPixel) {
  std::map<std::uint32_t, bool> checked;  // files shared by pictures drawn alike, once
  for (const DrawnPicture& picture : drawnPictures()) {
    // The offset identifies a file, so index entries that share one are decoded once, and the size
    // and opacity checks run against the first entry that names it.
    if (checked.count(picture.offset) != 0) continue;
    checked[picture.offset] = true;
    DecodedPicture decoded;
    ASSERT_TRUE(
        win32ui::decodePng(drawnPictureFile(picture), PixelOrder::PremultipliedBgra, &decoded))
        << "Image" << picture.number << " at " << picture.scalePercent << " %";
    EXPECT_EQ(decoded.width, picture.width) << picture.number;
    EXPECT_EQ(decoded.height, picture.height) << picture.number;
    // Four bytes per pixel with no row padding; the alpha walk below relies on this, so a mismatch
    // ends the test here.
    ASSERT_EQ(decoded.pixels.size(), std::size_t(decoded.width) * decoded.height * 4);
    if (!picture.opaque) continue;
    std::size_t transparent = 0;
    // Alpha is the fourth byte of each BGRA pixel, hence the start at 3 and the step of 4.
    for (std::size_t alpha = 3; alpha < decoded.pixels.size(); alpha += 4)
      transparent += decoded.pixels[alpha] != 255;
    EXPECT_EQ(transparent, 0u) << "Image" << picture.number << " at " << picture.scalePercent;
  }
  EXPECT_GE(checked.size(), 21u);
}

// Reads a little-endian 32-bit number whatever the host's byte order: 2C 01 00 00 gives 300. It
// checks no bounds, so the caller must make sure that at + 3 lies inside the bytes.
std::uint32_t word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
         std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

TEST(DrawnPictures, AtOneHundredPercentEachDecodesToExactlyThePixelsTheBuildMachineDrew) {
  const char* name = std::getenv("QUELLPAD_DRAWN_PIXELS");
  ASSERT_NE(name, nullptr) << "QUELLPAD_DRAWN_PIXELS names the drawn pixels' file";
  std::ifstream file(name, std::ios::binary);
  ASSERT_TRUE(file) << name;
  const std::vector<std::uint8_t> drawn{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
  std::size_t at = 0;
  int compared = 0;
  // Each record is three words (number, width, height) followed by width * height * 4 bytes of
  // pixels. Fewer than 12 leftover bytes end the loop, and the check of at after it then fails.
  while (at + 12 <= drawn.size()) {
    const int number = int(word(drawn, at));
    const int width = int(word(drawn, at + 4));
    const int height = int(word(drawn, at + 8));
    at += 12;
    const std::size_t size = std::size_t(width) * height * 4;
    ASSERT_LE(at + size, drawn.size()) << "the file ends inside Image" << number;
    const DrawnPicture* carried = findDrawnPicture(number, 100);
    ASSERT_NE(carried, nullptr) << number;
    DecodedPicture decoded;
    // The drawn bytes are compared as they stand, so the decoder must deliver the same layout:
    // red, green, blue, alpha, with colours not multiplied by alpha.
    ASSERT_TRUE(win32ui::decodePng(drawnPictureFile(*carried), PixelOrder::StraightRgba, &decoded));
    // Equal dimensions must be established before the byte loop, which indexes both buffers with a
    // size taken from the drawn record.
    ASSERT_EQ(decoded.width, width) << number;
    ASSERT_EQ(decoded.height, height) << number;
    std::size_t differing = 0, first = size;
    for (std::size_t i = 0; i < size; ++i) {
      if (decoded.pixels[i] == drawn[at + i]) continue;
      // Only the first difference sets the position; dividing it by 4 turns a byte index into a
      // pixel index, so byte 4001 is reported as pixel 1000.
      if (differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "Image" << number << ": " << differing
                             << " bytes differ, the first at pixel " << first / 4;
    at += size;
    ++compared;
  }
  EXPECT_EQ(at, drawn.size());
  // An empty file would pass the check above with both sides zero; the count is what catches it.
  EXPECT_EQ(compared, 21);
}

TEST(DrawnPictures, AFileThatIsNoPictureIsRefusedWithNothingDecoded) {
  const DrawnPicture* picture = findDrawnPicture(1, 100);
  ASSERT_NE(picture, nullptr);
  const std::span<const unsigned char> file = drawnPictureFile(*picture);
  const std::vector<unsigned char> garbage(300, 0x5A);
  struct Case {
    const char* name;
    std::span<const unsigned char> bytes;
  };
  // A PNG's signature and IHDR chunk fill 33 bytes, so the 40-byte case still holds the picture's
  // dimensions but no pixel data. The garbage is far longer than that, so its content, not its
  // length, must get it refused.
  const Case cases[] = {
      {"empty", {}},
      {"the signature alone", file.first(8)},
      {"cut short in its header", file.first(40)},
      {"no PNG at all", garbage},
  };
  for (const Case& c : cases) {
    DecodedPicture decoded;
    decoded.width = 7;  // whatever was there goes
    EXPECT_FALSE(win32ui::decodePng(c.bytes, PixelOrder::StraightRgba, &decoded)) << c.name;
    EXPECT_EQ(decoded.width, 0) << c.name;
    EXPECT_TRUE(decoded.pixels.empty()) << c.name;
  }
}

}  // namespace
