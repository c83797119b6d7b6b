// How the desktop knows a window: its title, its WM_CLASS and its _NET_WM_ICON, read from the X
// server. (Xlib's headers stay in x11_identity.cpp, as in x11_close.cpp.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct WindowIcon {
  unsigned width = 0, height = 0;
  std::vector<std::uint32_t> argb;  // row by row, 0xAARRGGBB
  std::uint32_t pixel(unsigned x, unsigned y) const { return argb[y * width + x]; }
};

struct WindowIdentity {
  std::string title;                    // _NET_WM_NAME (UTF-8), as a window list shows it
  std::string instanceName, className;  // the two parts of WM_CLASS
  std::vector<WindowIcon> icons;        // every size in _NET_WM_ICON
};

// Reads them off `window` on `display` (":N"). Throws std::runtime_error if the display
// cannot be opened.
WindowIdentity readWindowIdentity(const std::string& display, unsigned long window);

}  // namespace e2e
