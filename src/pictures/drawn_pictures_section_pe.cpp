// The drawn pictures' PNG files in the read-only data of a PE/COFF program (Windows): the
// section .rdata, data ("d") and read-only ("r"). COFF has no hidden symbols: a symbol of an
// .exe is not exported unless asked for.
//
// The index is included only for its digest: it changes whenever drawn_pictures.bin does, so
// a compiler cache that does not know about the binary file still assembles this anew.
#include "pictures/drawn_pictures.h"

namespace {
#include "drawn_pictures_index.inc"
}  // namespace

__asm__(
    ".section .rdata,\"dr\"\n"
    ".balign 16\n"
    ".globl quellpad_drawn_pictures_begin\n"
    "quellpad_drawn_pictures_begin:\n"
    ".incbin \"drawn_pictures.bin\"\n"
    ".globl quellpad_drawn_pictures_end\n"
    "quellpad_drawn_pictures_end:\n"
    ".text\n");
