// The pictures the build drew, placed as they are in the program's read-only data.
//
// The assembler reads the PNG files from drawn_pictures.bin in the build tree (found through
// the assembler's include path). drawn_pictures_index.inc, written with them, holds their
// index and digest: it changes whenever they do, so a compiler cache that does not know about
// the binary file still compiles this anew.
#include "ui/drawn_pictures.h"

namespace {
#include "drawn_pictures_index.inc"
}  // namespace

__asm__(
    ".pushsection .rodata.quellpad_drawn_pictures,\"a\",%progbits\n"
    ".balign 16\n"
    ".globl quellpad_drawn_pictures_begin\n"
    ".hidden quellpad_drawn_pictures_begin\n"
    "quellpad_drawn_pictures_begin:\n"
    ".incbin \"drawn_pictures.bin\"\n"
    ".globl quellpad_drawn_pictures_end\n"
    ".hidden quellpad_drawn_pictures_end\n"
    "quellpad_drawn_pictures_end:\n"
    ".popsection\n");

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
