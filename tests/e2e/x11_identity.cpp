/*
 * Reads three properties of a window over a connection of its own and copies them into the result,
 * freeing each Xlib buffer on the way. A property that is absent or has another format leaves its
 * part of the result empty; only a display that cannot be opened throws.
 */
#include "x11_identity.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

namespace e2e {

WindowIdentity readWindowIdentity(const std::string& display, unsigned long window) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) throw std::runtime_error("cannot open display " + display);
  WindowIdentity identity;

  XClassHint hint{};
  if (XGetClassHint(connection, window, &hint) != 0) {
    if (hint.res_name != nullptr) identity.instanceName = hint.res_name;
    if (hint.res_class != nullptr) identity.className = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }

  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(connection, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(connection, "UTF8_STRING", False);
  // The length counts 32-bit units, so 1024 takes at most 4096 bytes of title.
  if (XGetWindowProperty(connection, window, name, 0, 1024, False, utf8, &type, &format, &count,
                         &left, &data) == Success &&
      data != nullptr && format == 8)
    identity.title.assign(reinterpret_cast<const char*>(data), count);
  if (data != nullptr) XFree(data);
  // Otherwise the title's buffer could be freed again below if the next call failed without
  // setting the pointer.
  data = nullptr;

  // _NET_WM_ICON: width, height, then width*height ARGB values, for each size in turn. Xlib
  // hands 32-bit items back as longs.
  const Atom icon = XInternAtom(connection, "_NET_WM_ICON", False);
  if (XGetWindowProperty(connection, window, icon, 0, 1L << 24, False, XA_CARDINAL, &type, &format,
                         &count, &left, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    // A 16 x 16 icon takes 2 + 256 items, so the next one starts at 258.
    for (unsigned long at = 0; at + 2 <= count;) {
      WindowIcon entry;
      entry.width = static_cast<unsigned>(values[at]);
      entry.height = static_cast<unsigned>(values[at + 1]);
      at += 2;
      const unsigned long pixels = static_cast<unsigned long>(entry.width) * entry.height;
      // An empty or cut-off entry ends the reading; the icons before it are kept.
      if (pixels == 0 || at + pixels > count) break;
      for (unsigned long i = 0; i < pixels; ++i)
        entry.argb.push_back(static_cast<std::uint32_t>(values[at + i]));
      at += pixels;
      identity.icons.push_back(std::move(entry));
    }
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(connection);
  return identity;
}

}  // namespace e2e
