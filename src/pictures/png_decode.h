// The window's pictures decoded from the PNG files the build drew, with zlib's inflate and
// nothing else: no image codec to find and start, on any system, so that the first screen's
// picture is ready as soon as it is painted. Both windows use it (Qt's on Linux, the native
// one on Windows); the files are written by tools/pictures/png_encode.h.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace png {

enum class PixelOrder {
  StraightRgba,       // R, G, B, A; the colour as the file keeps it
  PremultipliedBgra,  // B, G, R, A with the colour multiplied by alpha: what AlphaBlend takes,
                      // and on a little-endian machine Qt's ARGB32_Premultiplied
};

struct Picture {
  int width = 0;
  int height = 0;
  bool alpha = false;                // the file has an alpha channel (else every A is 255)
  std::vector<std::uint8_t> pixels;  // rows from the top, 4 bytes a pixel, no padding
};

// Decodes `file`, a PNG file as the build writes them: 8 bits a sample, RGB or RGBA, not
// interlaced, every chunk's CRC right (any of PNG's row filters). False, with `out` emptied,
// for any other file, or one that is cut short, damaged, or holds more or less image data than
// its header says.
bool decode(std::span<const unsigned char> file, PixelOrder order, Picture* out);

}  // namespace png
