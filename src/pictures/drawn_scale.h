// Which of the drawn scales a window shows on a screen of a given density: plain arithmetic,
// for any window that shows the pictures as the build drew them (the Win32 window, which
// knows a monitor's DPI, and a browser page, which knows a device pixel ratio).
#pragma once

// The density at which a picture is drawn at its logical size: 100 %.
inline constexpr int kBaseDpi = 96;

// The drawn scale (one of kDrawnScalesPercent) for a monitor at `dpi`: the smallest one at
// least as large as the monitor's scale, so that a picture is only ever made smaller on the
// screen, never blown up; above the largest, the largest. A DPI of 0 or less counts as 96.
int drawnScaleForDpi(int dpi);

// The same choice for a device pixel ratio (device pixels per logical pixel: 1.5 is 144 dpi).
// A ratio within a millionth above a drawn scale takes that scale, so that the rounding of a
// ratio given as a decimal (1.2500000001) does not double the pixels decoded. A ratio that is
// not a finite number above 0 counts as 1.
int drawnScaleForRatio(double devicePixelRatio);
