// The updater's window as Win32 makes it, behind types of our own.
//
// The window's logic (src/form) is written against platform.h, which declares this program's
// own HANDLE, HWND, BOOL and the rest under the Windows names; <windows.h> declares the real
// ones, and no file can see both. So the Windows front end has two halves: updater_window.cpp
// and win32_parts.h give the form its parts and see platform.h only; native_window.cpp,
// close_question.cpp and picture_cache.cpp make the window and see <windows.h> only. This
// header is all they share: it names no type of either side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace win32ui {

// The window's class name: a second start of the program finds the first one's window by it.
inline constexpr const wchar_t* kWindowClassName = L"QuellpadUpdaterWindow";

// What the window's controls can be told. The parts of the form (win32_parts.h) speak to
// these; the window implements them on its Win32 controls.
class ControlSurface {
 public:
  virtual ~ControlSurface() = default;
  // Image1..Image21: shown or hidden. Repaints what changes.
  virtual void setPictureVisible(int number, bool visible) = 0;
  virtual bool pictureVisible(int number) const = 0;
  // Button3 "Update".
  virtual void setButtonVisible(bool visible) = 0;
  virtual void setButtonEnabled(bool enabled) = 0;
  virtual void focusButton() = 0;
  // ProgressBar1, 0..550.
  virtual void setProgressVisible(bool visible) = 0;
  virtual void setProgressPosition(int position) = 0;
  virtual int progressPosition() const = 0;
  // A window timer by number (SetTimer): starts it, or starts its period again if it runs.
  virtual void startTimer(int timer, int milliseconds) = 0;
  // Stops it (KillTimer); nothing happens for one that does not run.
  virtual void stopTimer(int timer) = 0;
  // The line at the top.
  virtual void showNotice(const std::string& text) = 0;
  virtual void hideNotice() = 0;
  // Says to assistive technology the words of the screen that has come (form/screen_words.h);
  // the same words again in a row are said once.
  virtual void announceScreen(const std::string& words) = 0;
};

// What happens in the window, handed on to the one who decides (the form's side).
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void timerTicked(int timer) = 0;
  virtual void updateClicked() = 0;
  // The user or the system asks to close. True: the window may go (the close handler has
  // run); false: it stays (a question has been asked instead).
  virtual bool closeRequested() = 0;
  // "Close anyway" in the close question.
  virtual void closeAnywayChosen() = 0;
  // The user's session ends (WM_ENDSESSION): the program may be ended as soon as the window
  // has answered, so whatever must reach the controller goes out before this returns.
  virtual void sessionEnding() = 0;
  // Whether an Update run is going on: the window is not destroyed under it.
  virtual bool runInProgress() const = 0;
  // Called after every batch of messages the window has let through: device changes arrive
  // through the thread's message queue and are collected here.
  virtual void messagesLetThrough() = 0;
};

class NativeWindow : public ControlSurface {
 public:
  explicit NativeWindow(WindowEvents& events);
  ~NativeWindow() override;
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  // Makes the window (hidden) with its controls, sized for the DPI of the monitor it lands
  // on. False if Windows would not make it.
  bool create();
  // Shows it and gives it the foreground.
  void show();
  // Paints now what has changed since the last paint (UpdateWindow).
  void paintNow();
  // The window's HWND as a number (0 before create()).
  std::uintptr_t handleValue() const;
  // How many picture files have been decoded at the scale in use: a picture is decoded when it
  // is first painted.
  int picturesDecoded() const;

  void setCaption(const std::string& text);
  // Dispatches every message waiting for this thread (the keyboard through IsDialogMessage),
  // then hands on to messagesLetThrough().
  void letMessagesThrough();
  // Runs until the window has gone; the process's exit status.
  int runMessageLoop();

  // The close question (modeless, with the window's caption; its first answer, keeping on, is
  // the default): opens it or brings it forward. The answer to close comes through
  // closeAnywayChosen() and then a close.
  void askBeforeClosing(const std::string& text, const std::string& keepUpdating,
                        const std::string& closeAnyway);
  void dismissCloseQuestion();
  // A box with one button that only closes it (answer: its label), not waited for; a second
  // call brings the open one forward.
  void showRefusal(const std::string& title, const std::string& text, const std::string& answer);
  // While the firmware is being written, a logout or shutdown is asked to wait
  // (WM_QUERYENDSESSION is answered no) and the system is given the reason to show.
  void setFirmwareWriting(bool writing);

  // ---- ControlSurface ----
  void setPictureVisible(int number, bool visible) override;
  bool pictureVisible(int number) const override;
  void setButtonVisible(bool visible) override;
  void setButtonEnabled(bool enabled) override;
  void focusButton() override;
  void setProgressVisible(bool visible) override;
  void setProgressPosition(int position) override;
  int progressPosition() const override;
  void startTimer(int timer, int milliseconds) override;
  void stopTimer(int timer) override;
  void showNotice(const std::string& text) override;
  void hideNotice() override;
  void announceScreen(const std::string& words) override;

  struct State;  // the Win32 side (native_window.cpp)

 private:
  std::unique_ptr<State> state_;
};

}  // namespace win32ui
