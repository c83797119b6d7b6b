// What a test looks at and does in a real Win32 window, from a file that sees platform.h: the
// <windows.h> half of the window tests (see src/win32/native_window.h for why two halves).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace probe {

inline constexpr int kEnterKey = 0x0D;  // VK_RETURN

// The system's own clock and sleep (platform.h's are the emulated bus's, in a test).
std::uint32_t milliseconds();
void pause(std::uint32_t milliseconds);

struct Size {
  int width = 0;
  int height = 0;
};
Size clientSize(std::uintptr_t window);
std::string caption(std::uintptr_t window);
bool exists(std::uintptr_t window);
bool visible(std::uintptr_t window);

// Whether `window` has a BUTTON child in sight.
bool buttonVisible(std::uintptr_t window);

// While it lives, `seen` is called with the window's handle at every WM_PAINT sent to a window
// of this thread, before that window paints (a WH_CALLWNDPROC hook).
class PaintWatch {
 public:
  explicit PaintWatch(std::function<void(std::uintptr_t window)> seen);
  ~PaintWatch();
  PaintWatch(const PaintWatch&) = delete;
  PaintWatch& operator=(const PaintWatch&) = delete;

 private:
  void* hook_ = nullptr;
};

// The window that has the keyboard focus, and the text of its label (a button's caption).
std::uintptr_t focus();
std::string text(std::uintptr_t window);
// Posts a key going down and up to the window with the focus, as the keyboard would.
void pressKeyOnFocus(int virtualKey);
// Posts WM_CLOSE, as the window's close box does.
void askToClose(std::uintptr_t window);
// Runs `task` when this thread's messages are next let through (posted to a message-only
// window of the probe's): where the system's messages reach the window during a run.
void runWhenMessagesAreLetThrough(std::function<void()> task);
// Sends WM_QUERYENDSESSION as a logout does: whether the window lets the session end.
bool queryEndSession(std::uintptr_t window);
// Sends WM_ENDSESSION (the session ends) as a logout does once every window has agreed.
void endSession(std::uintptr_t window);
// The reason the window gave for holding up the end of the session (ShutdownBlockReasonQuery),
// "" when it gave none; false when the system has no such call (Wine 8).
bool shutdownBlockReason(std::uintptr_t window, std::string* reason);

// The updater's open question or message box (0 when none is open) and its buttons.
std::uintptr_t openBox();
int boxCount();
struct BoxButton {
  std::string label;
  bool isDefault = false;
};
std::vector<BoxButton> boxButtons(std::uintptr_t box);

// The first child of `window` of the Win32 class `className` (0 when it has none).
std::uintptr_t childOfClass(std::uintptr_t window, const std::string& className);
// What assistive technology reads as the name of a window's client object (through oleacc,
// as MSAA clients and UI Automation's MSAA proxy do).
std::string accessibleName(std::uintptr_t window);

// What a screen reader hears from this process's windows while one of these is alive: every
// name change and live-region change (SetWinEventHook), with the name of the object it came
// from as the event is handled. Events reach it while the thread takes its messages.
struct HeardEvent {
  bool liveRegion = false;  // a live region's change; otherwise a name change
  std::uintptr_t window = 0;
  bool clientObject = false;  // of the window's client object (OBJID_CLIENT)
  std::string name;
};
class EventListener {
 public:
  EventListener();
  ~EventListener();
  EventListener(const EventListener&) = delete;
  EventListener& operator=(const EventListener&) = delete;
  bool listening() const { return hook_ != 0; }
  const std::vector<HeardEvent>& heard() const;

 private:
  std::uintptr_t hook_ = 0;
  bool comStarted_ = false;
};

}  // namespace probe
