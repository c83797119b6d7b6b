// The window manager's liveness check, played by the harness: _NET_WM_PING sent to a window,
// the answer awaited on the root window. A window manager offers to kill a program whose
// window leaves the ping unanswered for a few seconds.
// (Xlib's headers stay in x11_ping.cpp: their macros clash with Qt's and GoogleTest's names.)
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace e2e {

// Pings `window` on `display` (":N"). How long the answer took, or nothing if none came
// within `timeout` (or the display cannot be opened).
std::optional<std::chrono::milliseconds> pingWindow(const std::string& display,
                                                    unsigned long window,
                                                    std::chrono::milliseconds timeout);

}  // namespace e2e
