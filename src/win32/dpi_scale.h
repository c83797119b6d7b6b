// Where the form's lengths go on a monitor at a given DPI, rounded as Windows rounds them.
// Plain arithmetic, shared by the window and its tests; the scale of the pictures shown at a
// DPI is pictures/drawn_scale.h.
#pragma once

#include "pictures/drawn_scale.h"

namespace win32ui {

// A length of the form (at 96 dpi) on a monitor at `dpi`, rounded to the nearest pixel.
int scaledToDpi(int length, int dpi);

}  // namespace win32ui
