// The drawings the build drew ahead, placed as they are in the program's read-only data.
//
// The assembler reads them from drawn_ahead.argb in the build tree (found through the
// assembler's include path). drawn_ahead_digest.h, written with them, carries their size and
// digest and is included only for that: it changes whenever they do, so a compiler cache that
// does not know about the file still compiles this anew.
#include "ui/drawn_ahead_pixels.h"

#include "drawn_ahead_digest.h"

__asm__(
    ".pushsection .rodata.quellpad_drawn_ahead,\"a\",%progbits\n"
    ".balign 64\n"
    ".globl quellpad_drawn_ahead_begin\n"
    ".hidden quellpad_drawn_ahead_begin\n"
    "quellpad_drawn_ahead_begin:\n"
    ".incbin \"drawn_ahead.argb\"\n"
    ".globl quellpad_drawn_ahead_end\n"
    ".hidden quellpad_drawn_ahead_end\n"
    "quellpad_drawn_ahead_end:\n"
    ".popsection\n");

extern "C" {
extern const char quellpad_drawn_ahead_begin[];
extern const char quellpad_drawn_ahead_end[];
}

QByteArrayView drawnAheadPixels() {
  // Their size is checked where they are used, against the drawings they must hold.
  return {quellpad_drawn_ahead_begin, quellpad_drawn_ahead_end - quellpad_drawn_ahead_begin};
}
