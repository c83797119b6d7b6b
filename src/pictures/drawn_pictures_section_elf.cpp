// The drawn pictures' PNG files in the read-only data of an ELF program (Linux), hidden from
// other modules.
//
// The index is included only for its digest: it changes whenever drawn_pictures.bin does, so
// a compiler cache that does not know about the binary file still assembles this anew.
#include "pictures/drawn_pictures.h"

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
