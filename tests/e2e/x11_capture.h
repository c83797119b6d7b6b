// What the harness reads straight from the X server: the pixels of a part of the screen (a
// screenshot in a few milliseconds, so that a screen can be looked for often), and the order
// in which the top-level windows are stacked.
// (Xlib's headers stay in x11_capture.cpp: their macros clash with Qt's names.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// The pixels (0xFFRRGGBB, row by row) of the `width` x `height` area at x, y of the root window
// of `display` (":N"). Empty if the display cannot be opened or the area is not on the screen.
std::vector<std::uint32_t> captureScreenArea(const std::string& display, int x, int y, int width,
                                             int height);

// The mapped children of the root window, bottom first: the later, the nearer the viewer.
std::vector<unsigned long> mappedTopLevelWindows(const std::string& display);

}  // namespace e2e
