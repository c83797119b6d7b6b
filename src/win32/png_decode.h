// PNG files decoded with the system's own reader (WIC), for the window's pictures.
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

// Decodes `file` (its first frame). False, with `out` emptied, when it is not a picture WIC
// can read or COM is not there. Initialises COM for this thread as an apartment if nobody
// has.
bool decodePng(std::span<const unsigned char> file, PixelOrder order, DecodedPicture* out);

}  // namespace win32ui
