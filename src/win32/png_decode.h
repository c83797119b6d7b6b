// The window's pictures decoded from the PNG files the build drew, with zlib's inflate: no COM
// and no codec to start, so the first screen's picture is ready as soon as it is painted.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace win32ui {

enum class PixelOrder {
  StraightRgba,       // R, G, B, A; the colour as the file keeps it
  PremultipliedBgra,  // B, G, R, A with the colour multiplied by alpha: what AlphaBlend takes
};

struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // rows from the top, 4 bytes a pixel, no padding
};

// Decodes `file`, a PNG file as the build writes them: 8 bits a sample, RGB or RGBA, not
// interlaced, every chunk's CRC right. False, with `out` emptied, for any other file, or one
// that is cut short, damaged, or holds more or less image data than its header says.
bool decodePng(std::span<const unsigned char> file, PixelOrder order, DecodedPicture* out);

}  // namespace win32ui
