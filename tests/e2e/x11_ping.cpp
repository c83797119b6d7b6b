/*
 * Sends one ping over a fresh connection, then alternates between draining the event queue and
 * sleeping on the socket until the matching answer or the deadline comes. The root window is
 * selected before the ping goes out, so that a quick answer is not missed.
 */
#include "x11_ping.h"

#include <X11/Xlib.h>
#include <poll.h>

namespace e2e {

std::optional<std::chrono::milliseconds> pingWindow(const std::string& display,
                                                    unsigned long window,
                                                    std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(connection);
  // The answer goes to the root window with StructureNotify | SubstructureRedirect: only a
  // client that selects StructureNotify on the root hears it (SubstructureNotify does not).
  XSelectInput(connection, root, StructureNotifyMask);
  const Atom protocols = XInternAtom(connection, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(connection, "_NET_WM_PING", False);
  // A timestamp no other ping carries, to know our answer among other messages.
  static long serial = 0x51A7E;
  // A late answer to an earlier ping carries an older stamp and is passed over.
  const long stamp = ++serial;

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  const Clock::time_point sent = Clock::now();
  XSendEvent(connection, window, False, NoEventMask, &event);
  XFlush(connection);

  std::optional<std::chrono::milliseconds> answered;
  // Fixed once, so unrelated events on the root cannot prolong the wait.
  const Clock::time_point deadline = sent + timeout;
  while (!answered) {
    // Events Xlib has already read into its queue no longer make the socket readable, so the queue
    // must be empty before poll.
    while (!answered && XPending(connection) > 0) {
      XEvent reply;
      XNextEvent(connection, &reply);
      if (reply.type == ClientMessage && reply.xclient.window == root &&
          reply.xclient.message_type == protocols &&
          reply.xclient.data.l[0] == static_cast<long>(ping) && reply.xclient.data.l[1] == stamp &&
          reply.xclient.data.l[2] == static_cast<long>(window))
        answered = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The remainder is cut to whole milliseconds: with 0.6 ms left it is 0 and the wait ends.
    if (answered || left.count() <= 0) break;
    pollfd readable{ConnectionNumber(connection), POLLIN, 0};
    // The result is not needed: after data, a timeout or a signal, the loop looks at the queue and
    // the clock again.
    poll(&readable, 1, static_cast<int>(left.count()));
  }
  XCloseDisplay(connection);
  return answered;
}

}  // namespace e2e
