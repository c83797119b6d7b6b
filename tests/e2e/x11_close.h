// Closing a window as its close button does: the window manager's WM_DELETE_WINDOW request.
// The harness's X server has no window manager, so the request is sent straight to the window.
// (Xlib's headers stay in x11_close.cpp: their macros clash with Qt's and GoogleTest's names.)
#pragma once

#include <string>

namespace e2e {

// Sends WM_DELETE_WINDOW to `window` on `display` (":N"). False if the display cannot be
// opened or the window is not there.
bool requestWindowClose(const std::string& display, unsigned long window);

}  // namespace e2e
