// The pictures the build drew, placed as they are in the program's read-only data.
//
// The PNG files themselves are placed by drawn_pictures_section_<format>.cpp, the one for the
// object format of the system the program is for (chosen by the build); it reads them from
// drawn_pictures.bin in the build tree (found through the assembler's include path), between
// the two symbols below. drawn_pictures_index.inc, written with them, holds their
// index and digest: it changes whenever they do, so a compiler cache that does not know about
// the binary file still compiles this anew.
#include "pictures/drawn_pictures.h"

namespace {
#include "drawn_pictures_index.inc"
}  // namespace

extern "C" {
extern const unsigned char quellpad_drawn_pictures_begin[];
extern const unsigned char quellpad_drawn_pictures_end[];
}

std::span<const DrawnPicture> drawnPictures() {
  return kDrawnPictureIndex;
}

std::span<const unsigned char> drawnPictureBytes() {
  return {quellpad_drawn_pictures_begin, quellpad_drawn_pictures_end};
}
