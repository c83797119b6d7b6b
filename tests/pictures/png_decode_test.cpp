// The pictures the windows carry, as they decode them: run natively in the Linux build and
// under Wine in the Windows build, since both windows decode them the same way.
//
// The 100 % pictures are compared pixel for pixel with what the project's drawing code drew
// on the build machine, with Qt: pictures_100.rgba in the working directory (the build's
// pictures folder), written by quellpad-draw-pictures (see its header for the format). Small PNG
// files made here, with every row filter and the ways a file can be wrong, check the decoder beyond
// what the build's files happen to hold.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pictures/drawn_pictures.h"
#include "pictures/png_decode.h"

namespace {

using png::PixelOrder;
using DecodedPicture = png::Picture;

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
    if (checked.count(picture.offset) != 0) continue;
    checked[picture.offset] = true;
    DecodedPicture decoded;
    ASSERT_TRUE(png::decode(drawnPictureFile(picture), PixelOrder::PremultipliedBgra, &decoded))
        << "Image" << picture.number << " at " << picture.scalePercent << " %";
    EXPECT_EQ(decoded.width, picture.width) << picture.number;
    EXPECT_EQ(decoded.height, picture.height) << picture.number;
    ASSERT_EQ(decoded.pixels.size(), std::size_t(decoded.width) * decoded.height * 4);
    if (!picture.opaque) continue;
    std::size_t transparent = 0;
    for (std::size_t alpha = 3; alpha < decoded.pixels.size(); alpha += 4)
      transparent += decoded.pixels[alpha] != 255;
    EXPECT_EQ(transparent, 0u) << "Image" << picture.number << " at " << picture.scalePercent;
  }
  EXPECT_GE(checked.size(), 21u);
}

std::uint32_t word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
         std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

TEST(DrawnPictures, AtOneHundredPercentEachDecodesToExactlyThePixelsTheBuildMachineDrew) {
  const char* name = "pictures_100.rgba";
  std::ifstream file(name, std::ios::binary);
  ASSERT_TRUE(file) << name << " is not in the working directory";
  const std::vector<std::uint8_t> drawn{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
  std::size_t at = 0;
  int compared = 0;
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
    ASSERT_TRUE(png::decode(drawnPictureFile(*carried), PixelOrder::StraightRgba, &decoded));
    ASSERT_EQ(decoded.width, width) << number;
    ASSERT_EQ(decoded.height, height) << number;
    std::size_t differing = 0, first = size;
    for (std::size_t i = 0; i < size; ++i) {
      if (decoded.pixels[i] == drawn[at + i]) continue;
      if (differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "Image" << number << ": " << differing
                             << " bytes differ, the first at pixel " << first / 4;
    at += size;
    ++compared;
  }
  EXPECT_EQ(at, drawn.size());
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
  const Case cases[] = {
      {"empty", {}},
      {"the signature alone", file.first(8)},
      {"cut short in its header", file.first(40)},
      {"no PNG at all", garbage},
  };
  for (const Case& c : cases) {
    DecodedPicture decoded;
    decoded.width = 7;  // whatever was there goes
    EXPECT_FALSE(png::decode(c.bytes, PixelOrder::StraightRgba, &decoded)) << c.name;
    EXPECT_EQ(decoded.width, 0) << c.name;
    EXPECT_TRUE(decoded.pixels.empty()) << c.name;
  }
}

// ---- PNG files made here ----

// A small picture, straight RGBA: 256 pixels, the k-th with alpha k (opaque: 255); the colours
// of the upper half anything, those of the lower half from four levels, so that neighbours are
// often equal, which is where a row filter's predictor has to break its ties right.
struct Pixels {
  int width = 16;
  int height = 16;
  std::vector<std::uint8_t> rgba;
};

Pixels testPixels(bool opaque) {
  Pixels p;
  p.rgba.resize(std::size_t(p.width) * p.height * 4);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < p.rgba.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const bool lowerHalf = i >= p.rgba.size() / 2;
    p.rgba[i] = static_cast<std::uint8_t>(lowerHalf ? (seed >> 16) % 4 * 85 : seed >> 16);
    if (i % 4 == 3) p.rgba[i] = opaque ? 255 : static_cast<std::uint8_t>(i / 4);
  }
  p.rgba[4] = 127;  // with alpha 1: just under half a unit, premultiplied
  return p;
}

int paethPredictor(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// How a file is made, and what in it is wrong.
struct Recipe {
  int channels = 4;    // 3: colour type 2 (RGB), 4: colour type 6 (RGBA)
  int filter = 0;      // every row's filter byte; 0..4 are PNG's
  int idatChunks = 1;  // the zlib stream cut into this many IDAT chunks
  bool textBeforeData = false;
  bool textBetweenData = false;  // an ancillary chunk between two IDAT chunks
  bool unknownCritical = false;  // a chunk "QUUX" before the data
  bool noHeader = false;
  bool noEnd = false;
  int depth = 8;
  int colourType = -1;  // another colour type in the header (-1: as the channels say)
  int interlace = 0;
  int extraBytes = 0;         // image data beyond the rows (negative: short of them)
  bool badCrc = false;        // the first IDAT's CRC off by one
  bool trailingJunk = false;  // bytes after the zlib stream's end
};

void putWord(std::vector<unsigned char>& out, std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(word >> shift));
}

void putChunk(std::vector<unsigned char>& out, const char* type,
              const std::vector<unsigned char>& data, bool badCrc = false) {
  putWord(out, static_cast<std::uint32_t>(data.size()));
  std::vector<unsigned char> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  const auto crc =
      static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
  putWord(out, crc + (badCrc ? 1 : 0));
}

std::vector<unsigned char> pngFile(const Pixels& p, const Recipe& r) {
  const std::size_t rowBytes = std::size_t(p.width) * r.channels;
  std::vector<unsigned char> rows;
  std::vector<std::uint8_t> above(rowBytes, 0), row(rowBytes);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x)
      for (int c = 0; c < r.channels; ++c)
        row[std::size_t(x) * r.channels + c] = p.rgba[(std::size_t(y) * p.width + x) * 4 + c];
    rows.push_back(static_cast<unsigned char>(r.filter));
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int left = i >= std::size_t(r.channels) ? row[i - r.channels] : 0;
      const int upLeft = i >= std::size_t(r.channels) ? above[i - r.channels] : 0;
      int predicted = 0;
      switch (r.filter) {
        case 1:
          predicted = left;
          break;
        case 2:
          predicted = above[i];
          break;
        case 3:
          predicted = (left + above[i]) / 2;
          break;
        case 4:
          predicted = paethPredictor(left, above[i], upLeft);
          break;
        default:
          break;
      }
      rows.push_back(static_cast<unsigned char>(row[i] - predicted));
    }
    above = row;
  }
  if (r.extraBytes > 0) rows.insert(rows.end(), std::size_t(r.extraBytes), 0);
  if (r.extraBytes < 0) rows.resize(rows.size() - std::size_t(-r.extraBytes));
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<unsigned char> packed(packedSize);
  compress(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()));
  packed.resize(packedSize);
  if (r.trailingJunk) packed.insert(packed.end(), {1, 2, 3});

  std::vector<unsigned char> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  putWord(header, static_cast<std::uint32_t>(p.width));
  putWord(header, static_cast<std::uint32_t>(p.height));
  const int colourType = r.colourType >= 0 ? r.colourType : r.channels == 4 ? 6 : 2;
  header.insert(header.end(),
                {static_cast<unsigned char>(r.depth), static_cast<unsigned char>(colourType), 0, 0,
                 static_cast<unsigned char>(r.interlace)});
  const std::vector<unsigned char> text{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
  if (!r.noHeader) putChunk(file, "IHDR", header);
  if (r.textBeforeData) putChunk(file, "tEXt", text);
  if (r.unknownCritical) putChunk(file, "QUUX", {1, 2});
  const std::size_t piece = (packed.size() + r.idatChunks - 1) / r.idatChunks;
  for (int i = 0; i < r.idatChunks; ++i) {
    const std::size_t from = std::min(packed.size(), i * piece);
    const std::size_t to = std::min(packed.size(), from + piece);
    putChunk(file, "IDAT", {packed.begin() + from, packed.begin() + to}, r.badCrc && i == 0);
    if (r.textBetweenData && i == 0) putChunk(file, "tEXt", text);
  }
  if (!r.noEnd) putChunk(file, "IEND", {});
  return file;
}

// The colour times alpha, to the nearest unit, worked out the slow way.
std::uint8_t timesAlpha(std::uint8_t colour, std::uint8_t alpha) {
  return static_cast<std::uint8_t>(std::lround(colour * alpha / 255.0));
}

TEST(PngFiles, EveryRowFilterAndBothColourTypesDecodeToTheirPixelsInBothOrders) {
  struct Case {
    const char* name;
    Recipe recipe;
  };
  std::vector<Case> cases;
  for (int channels : {3, 4})
    for (int filter = 0; filter <= 4; ++filter) {
      Recipe r;
      r.channels = channels;
      r.filter = filter;
      cases.push_back({"", r});
    }
  Recipe split;
  split.idatChunks = 3;
  split.filter = 4;
  cases.push_back({"the data in three IDAT chunks", split});
  Recipe text;
  text.textBeforeData = true;
  cases.push_back({"an ancillary chunk before the data", text});

  for (const Case& c : cases) {
    const std::string name = std::string(c.name) + " " + std::to_string(c.recipe.channels) +
                             " channels, filter " + std::to_string(c.recipe.filter);
    const Pixels pixels = testPixels(c.recipe.channels == 3);
    const std::vector<unsigned char> file = pngFile(pixels, c.recipe);
    DecodedPicture straight, premultiplied;
    ASSERT_TRUE(png::decode(file, PixelOrder::StraightRgba, &straight)) << name;
    ASSERT_TRUE(png::decode(file, PixelOrder::PremultipliedBgra, &premultiplied)) << name;
    EXPECT_EQ(straight.width, pixels.width) << name;
    EXPECT_EQ(straight.height, pixels.height) << name;
    EXPECT_EQ(straight.pixels, pixels.rgba) << name;
    EXPECT_EQ(straight.alpha, c.recipe.channels == 4) << name;
    ASSERT_EQ(premultiplied.pixels.size(), pixels.rgba.size()) << name;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < pixels.rgba.size(); i += 4) {
      const std::uint8_t* from = &pixels.rgba[i];
      const std::uint8_t expected[4] = {timesAlpha(from[2], from[3]), timesAlpha(from[1], from[3]),
                                        timesAlpha(from[0], from[3]), from[3]};
      wrong += std::memcmp(&premultiplied.pixels[i], expected, 4) != 0;
    }
    EXPECT_EQ(wrong, 0u) << name << ": premultiplied BGRA";
  }
}

TEST(PngFiles, AFileThatIsWrongOrOfAnotherKindIsRefusedWithNothingDecoded) {
  struct Case {
    const char* name;
    Recipe recipe;
  };
  const auto with = [](auto change) {
    Recipe r;
    change(r);
    return r;
  };
  const Case cases[] = {
      {"a chunk's CRC wrong", with([](Recipe& r) { r.badCrc = true; })},
      {"a row filter PNG does not have", with([](Recipe& r) { r.filter = 5; })},
      {"image data short of the rows", with([](Recipe& r) { r.extraBytes = -1; })},
      {"image data beyond the rows", with([](Recipe& r) { r.extraBytes = 1; })},
      {"bytes after the zlib stream", with([](Recipe& r) { r.trailingJunk = true; })},
      {"no header", with([](Recipe& r) { r.noHeader = true; })},
      {"no end", with([](Recipe& r) { r.noEnd = true; })},
      {"an unknown critical chunk", with([](Recipe& r) { r.unknownCritical = true; })},
      {"another chunk between the IDAT chunks", with([](Recipe& r) {
         r.idatChunks = 2;
         r.textBetweenData = true;
       })},
      {"16 bits a sample", with([](Recipe& r) { r.depth = 16; })},
      // The header says so, over data of the size RGB would have: refused for what it says.
      {"grey", with([](Recipe& r) {
         r.channels = 3;
         r.colourType = 0;
       })},
      {"a palette picture", with([](Recipe& r) {
         r.channels = 3;
         r.colourType = 3;
       })},
      {"grey and alpha", with([](Recipe& r) {
         r.channels = 3;
         r.colourType = 4;
       })},
      {"interlaced", with([](Recipe& r) { r.interlace = 1; })},
  };
  for (const Case& c : cases) {
    DecodedPicture decoded;
    decoded.width = 7;  // whatever was there goes
    EXPECT_FALSE(
        png::decode(pngFile(testPixels(false), c.recipe), PixelOrder::StraightRgba, &decoded))
        << c.name;
    EXPECT_EQ(decoded.width, 0) << c.name;
    EXPECT_TRUE(decoded.pixels.empty()) << c.name;
  }
}

}  // namespace
