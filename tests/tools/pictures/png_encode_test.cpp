// The PNG files the build's drawing tool writes: read back by the windows' decoder and by an
// independent reader (Qt's, i.e. libpng) to the same pixels, with only the quick row filters.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pictures/png_decode.h"
#include "png_encode.h"

namespace {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// A picture whose pixel (x, y) has the colour `colour(x, y)` (R, G, B, A in the low bytes).
Pixels made(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
  Pixels p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      for (int shift = 0; shift < 32; shift += 8)
        p.rgba.push_back(static_cast<std::uint8_t>(c >> shift));
    }
  return p;
}

std::uint32_t rgba(int r, int g, int b, int a) {
  return std::uint32_t(r & 255) | std::uint32_t(g & 255) << 8 | std::uint32_t(b & 255) << 16 |
         std::uint32_t(a & 255) << 24;
}

std::uint32_t bigEndian(const std::vector<unsigned char>& bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
         std::uint32_t(bytes[at + 2]) << 8 | std::uint32_t(bytes[at + 3]);
}

struct Layout {
  int colourType = -1;
  std::vector<int> filters;  // each row's
};

// The header's colour type and the rows' filter bytes, read from the file by hand.
Layout layoutOf(const std::vector<unsigned char>& file, int width, int height, int channels) {
  Layout layout;
  std::vector<unsigned char> packed;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = bigEndian(file, at);
    const std::string type(file.begin() + long(at) + 4, file.begin() + long(at) + 8);
    if (type == "IHDR") layout.colourType = file[at + 8 + 9];
    if (type == "IDAT")
      packed.insert(packed.end(), file.begin() + long(at) + 8,
                    file.begin() + long(at) + 8 + long(length));
    at += 12 + length;
  }
  const std::size_t stride = 1 + std::size_t(width) * std::size_t(channels);
  std::vector<unsigned char> rows(stride * std::size_t(height));
  uLongf size = static_cast<uLongf>(rows.size());
  if (uncompress(rows.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      size != rows.size())
    return layout;
  for (int y = 0; y < height; ++y) layout.filters.push_back(rows[std::size_t(y) * stride]);
  return layout;
}

TEST(PngEncode, EveryPictureReadsBackToItsPixelsInTheDecoderAndInAnIndependentReader) {
  struct Case {
    const char* name;
    Pixels pixels;
    bool opaque;
  };
  std::uint32_t seed = 7;
  const auto noise = [&seed](int, int) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  const Case cases[] = {
      {"noise, opaque", made(23, 9, [&](int x, int y) { return noise(x, y) | 0xFF000000u; }), true},
      {"noise with alpha", made(23, 9, noise), false},
      {"a flat colour", made(40, 30, [](int, int) { return rgba(255, 251, 240, 255); }), true},
      {"a gradient across", made(64, 8, [](int x, int) { return rgba(x * 4, x, 200, 255); }), true},
      {"a gradient down, see-through",
       made(8, 64, [](int, int y) { return rgba(10, y * 3, y, 255 - y * 2); }), false},
      {"one pixel", made(1, 1, [](int, int) { return rgba(1, 2, 3, 4); }), false},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> file =
        png::encode(c.pixels.rgba, c.pixels.width, c.pixels.height, c.opaque);
    ASSERT_FALSE(file.empty()) << c.name;
    EXPECT_EQ(layoutOf(file, c.pixels.width, c.pixels.height, c.opaque ? 3 : 4).colourType,
              c.opaque ? 2 : 6)
        << c.name;

    png::Picture decoded;
    ASSERT_TRUE(png::decode(file, png::PixelOrder::StraightRgba, &decoded)) << c.name;
    EXPECT_EQ(decoded.width, c.pixels.width) << c.name;
    EXPECT_EQ(decoded.height, c.pixels.height) << c.name;
    EXPECT_EQ(decoded.pixels, c.pixels.rgba) << c.name;

    QImage read;
    ASSERT_TRUE(read.loadFromData(file.data(), int(file.size()), "PNG")) << c.name;
    read = read.convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(read.width(), c.pixels.width) << c.name;
    ASSERT_EQ(read.height(), c.pixels.height) << c.name;
    std::vector<std::uint8_t> readPixels;
    for (int y = 0; y < read.height(); ++y)
      readPixels.insert(readPixels.end(), read.constScanLine(y),
                        read.constScanLine(y) + std::size_t(read.width()) * 4);
    EXPECT_EQ(readPixels, c.pixels.rgba) << c.name << ": as Qt reads it";
  }
}

TEST(PngEncode, EachRowTakesTheQuickFilterThatPredictsItBest) {
  struct Case {
    const char* name;
    Pixels pixels;
    std::vector<int> filters;  // expected, row by row
  };
  const Case cases[] = {
      // Each row the same steady rise: Sub leaves a row of equal small steps on the first
      // row, and every row after it equals the one above: Up leaves zeros.
      {"a gradient across",
       made(32, 3, [](int x, int) { return rgba(x * 5, x * 3, x, 255); }),
       {1, 2, 2}},
      // Each row one colour, the next row a little more: Sub leaves zeros after the first
      // pixel.
      {"a gradient down",
       made(32, 3, [](int, int y) { return rgba(y * 80, 7, 9, 255); }),
       {1, 1, 1}},
      {"all black", made(16, 2, [](int, int) { return rgba(0, 0, 0, 255); }), {0, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> file =
        png::encode(c.pixels.rgba, c.pixels.width, c.pixels.height, true);
    EXPECT_EQ(layoutOf(file, c.pixels.width, c.pixels.height, 3).filters, c.filters) << c.name;
  }
}

TEST(PngEncode, PixelsThatDoNotFitTheSizeOrTheKindAreRefusedWithNoFile) {
  const Pixels four = made(2, 2, [](int x, int) { return rgba(x, 0, 0, 255); });
  Pixels seeThrough = four;
  seeThrough.rgba[7] = 254;  // the second pixel not quite opaque
  struct Case {
    const char* name;
    const Pixels& pixels;
    int width;
    int height;
    bool opaque;
  };
  const Case cases[] = {
      {"no width", four, 0, 2, true},
      {"no height", four, 2, 0, true},
      {"a negative side", four, -2, -2, true},
      {"fewer pixels than the size", four, 3, 2, true},
      {"more pixels than the size", four, 2, 1, true},
      {"sides far beyond the pixels", four, 0x40000000, 0x40000000, true},
      {"a transparent pixel in an opaque picture", seeThrough, 2, 2, true},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(png::encode(c.pixels.rgba, c.width, c.height, c.opaque).empty()) << c.name;
  EXPECT_FALSE(png::encode(seeThrough.rgba, 2, 2, false).empty()) << "with its alpha it is fine";
}

}  // namespace
