#include "x11_close.h"

#include <X11/Xlib.h>

namespace e2e {
namespace {

// Xlib's own handler ends the process on an error (a window that is gone, say): note it.
int errorCode = 0;
int noteError(Display*, XErrorEvent* error) {
  errorCode = error->error_code;
  return 0;
}

}  // namespace

bool requestWindowClose(const std::string& display, unsigned long window) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  errorCode = 0;
  const XErrorHandler previous = XSetErrorHandler(noteError);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(connection, window, False, NoEventMask, &event) != 0;
  XSync(connection, False);  // errors, if any, arrive by now
  XSetErrorHandler(previous);
  XCloseDisplay(connection);
  return sent && errorCode == 0;
}

}  // namespace e2e
