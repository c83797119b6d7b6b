// Which of the drawn scales a window at a given DPI shows, and where things go at that DPI.
// Plain arithmetic, shared by the windows and their tests.
#pragma once

namespace win32ui {

inline constexpr int kBaseDpi = 96;  // the form's own pixels: 100 %

// The drawn scale (one of kDrawnScalesPercent) for a monitor at `dpi`: the smallest one at
// least as large as the monitor's scale, so that a picture is only ever made smaller on the
// screen, never blown up; above the largest, the largest. A DPI of 0 or less counts as 96.
int drawnScaleForDpi(int dpi);

// A length of the form (at 96 dpi) on a monitor at `dpi`, rounded to the nearest pixel.
int scaledToDpi(int length, int dpi);

}  // namespace win32ui
