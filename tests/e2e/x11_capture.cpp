/*
 * Each call opens its own connection to the X server, reads from the root window and closes the
 * connection on return, so no state is kept between calls. While the connection lives, X errors
 * are swallowed, and a failed request shows only in its return value, which the callers check.
 */
#include "x11_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {
namespace {

// A window that goes away between the question and the answer is no reason to end the harness.
int ignoreError(Display*, XErrorEvent*) {
  return 0;
}

// Owns the display and, while it is open, the error handler, which Xlib keeps per process and not
// per display.
class Connection {
 public:
  explicit Connection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ != nullptr) previous_ = XSetErrorHandler(ignoreError);
  }
  ~Connection() {
    if (display_ == nullptr) return;
    // Closing comes first: it flushes outstanding requests, and errors that arrive then must still
    // meet ignoreError.
    XCloseDisplay(display_);
    XSetErrorHandler(previous_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
  XErrorHandler previous_ = nullptr;
};

}  // namespace

std::vector<std::uint32_t> captureScreenArea(const std::string& display, int x, int y, int width,
                                             int height) {
  Connection connection(display);
  // A negative size would turn into a huge one in the unsigned casts below.
  if (connection.get() == nullptr || width <= 0 || height <= 0) return {};
  const Window root = DefaultRootWindow(connection.get());
  // An area that reaches past the root window is a BadMatch error: the handler swallows it and the
  // image is null.
  XImage* image = XGetImage(connection.get(), root, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // The masks of a TrueColor visual (Xvfb's 24-bit screen: 0xFF0000, 0xFF00, 0xFF).
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    // For mask 0xFF00 the shift is 8, so pixel 0x123456 gives 0x34.
    return static_cast<std::uint32_t>((pixel >> shift) & 0xFF);
  };
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      pixels.push_back(0xFF000000u | channel(pixel, image->red_mask) << 16 |
                       channel(pixel, image->green_mask) << 8 | channel(pixel, image->blue_mask));
    }
  XDestroyImage(image);
  return pixels;
}

std::vector<unsigned long> mappedTopLevelWindows(const std::string& display) {
  Connection connection(display);
  if (connection.get() == nullptr) return {};
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<unsigned long> mapped;
  if (!XQueryTree(connection.get(), DefaultRootWindow(connection.get()), &root, &parent, &children,
                  &count))
    return mapped;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // Zero for a window destroyed since the query, which is then skipped.
    if (XGetWindowAttributes(connection.get(), children[i], &attributes) &&
        attributes.map_state == IsViewable)
      mapped.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return mapped;
}

}  // namespace e2e
