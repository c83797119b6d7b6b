// The PNG files of the pictures the build draws (quellpad-draw-pictures), written so that they
// decode quickly: each row takes the filter None, Sub or Up that predicts it best. Those undo in
// one pass with no branch per byte, where Paeth, which a general encoder often picks for
// drawings, costs more than the inflating itself at the window's start. The files come out no
// larger than a general encoder's at the same zlib level.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace png {

// The PNG file of a picture given as straight RGBA rows from the top (4 bytes a pixel, no
// padding), RGB when `opaque`, else RGBA. Empty when the size does not match the pixels, a side
// is not positive, or a pixel of an `opaque` picture is not opaque.
std::vector<unsigned char> encode(std::span<const std::uint8_t> rgba, int width, int height,
                                  bool opaque);

}  // namespace png
