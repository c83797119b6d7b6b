// The small parts the updater's window is made of, as the window's logic sees them.
//
// The logic (screens, timers, device changes, the click, the close) is written once, in
// UpdaterForm, against these interfaces. Each front end supplies them from its own toolkit:
// Qt widgets on Linux, Win32 controls on Windows, fakes in the tests. A part only shows and
// tells; it decides nothing.
#pragma once

#include <string>

#include "platform/platform.h"

namespace form {

// One picture of the stack: shown or hidden.
class Picture {
 public:
  virtual ~Picture() = default;
  virtual void setVisible(bool visible) = 0;
  virtual bool visible() const = 0;
};

class Button {
 public:
  virtual ~Button() = default;
  virtual void setVisible(bool visible) = 0;
  virtual void setEnabled(bool enabled) = 0;
  // Takes the keyboard focus, so that Enter or Space presses it without a Tab first.
  virtual void takeFocus() = 0;
};

class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  virtual void setVisible(bool visible) = 0;
  virtual void setPosition(int position) = 0;
  virtual int position() const = 0;
};

// A repeating timer. The front end hands each tick to the form's handler for that timer.
// Enabling an enabled timer leaves its pace alone; setting the interval of an enabled timer
// starts its period again.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void setInterval(int milliseconds) = 0;
  virtual int interval() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool enabled() const = 0;
};

// The line at the top of the window that tells what keeps the controller out of reach.
class NoticeLine {
 public:
  virtual ~NoticeLine() = default;
  virtual void show(const std::string& text) = 0;
  virtual void hide() = 0;
};

// The window itself, and what only the toolkit can do.
class Window {
 public:
  virtual ~Window() = default;
  virtual void setCaption(const std::string& caption) = 0;
  // Repaints, runs due timers, answers the window manager and delivers device-change
  // messages and user input, then returns. Called from inside a run's waits.
  virtual void letMessagesThrough() = 0;
  // Opens the question a close during a run asks ("Keep updating" is its default) and returns
  // at once; an answer to close comes back as UpdaterForm::closeConfirmed(). A second call
  // brings the open question forward.
  virtual void askBeforeClosing() = 0;
  // Closes the question if it is open, with no answer.
  virtual void dismissCloseQuestion() = 0;
  // Tells the user why Update did nothing, without waiting for an answer.
  virtual void showTestFirmwareRefusal() = 0;
  // The window that device-change notifications are registered for.
  virtual HWND notificationTarget() = 0;
  // The firmware is being written (true) or no longer is (false). A window that can tell the
  // system why it asks the end of the user's session to wait (Windows) does so meanwhile.
  virtual void firmwareWriting(bool /*writing*/) {}
};

}  // namespace form
