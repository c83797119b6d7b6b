// The updater's window on Windows: the form (src/form) over the Win32 window's parts.
//
// This class builds the parts, hands the form its components, and passes it every tick, click,
// device-change message and close request; what the window shows, and when, is the form's
// business. It sees platform.h, never <windows.h> (see native_window.h).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "form/updater_form.h"
#include "win32/native_window.h"
#include "win32/win32_parts.h"

namespace win32ui {

// The timers by number, as the window's SetTimer knows them.
enum TimerNumber : int {
  kTimer1 = 1,  // the animation
  kTimer2 = 2,  // back to a presence screen
  kTimer3 = 3,  // the result
  kLookAgainTimer = 4,
  kNoticeSettleTimer = 5,
};

class UpdaterWindow : public form::Window, public WindowEvents {
 public:
  UpdaterWindow();
  ~UpdaterWindow() override;
  UpdaterWindow(const UpdaterWindow&) = delete;
  UpdaterWindow& operator=(const UpdaterWindow&) = delete;

  // Makes the window and shows it with its background, then starts the form, which shows the
  // first screen; that is painted before this returns. False if Windows would not make the
  // window.
  bool open();
  // The message loop, until the window has closed; the process's exit status.
  int run() { return native_.runMessageLoop(); }
  form::UpdaterForm& logic() { return *form_; }
  // The window's controls as the form's parts see them, and the window's HWND as a number.
  const NativeWindow& controls() const { return native_; }
  std::uintptr_t handle() const { return native_.handleValue(); }

  // ---- form::Window ----
  void setCaption(const std::string& caption) override { native_.setCaption(caption); }
  void letMessagesThrough() override { native_.letMessagesThrough(); }
  void askBeforeClosing() override;
  void dismissCloseQuestion() override { native_.dismissCloseQuestion(); }
  void showTestFirmwareRefusal() override;
  HWND notificationTarget() override { return HWND{native_.handleValue()}; }
  void firmwareWriting(bool writing) override { native_.setFirmwareWriting(writing); }

  // ---- WindowEvents ----
  void timerTicked(int timer) override;
  void updateClicked() override { form_->Button3Click(); }
  bool closeRequested() override { return form_->closeRequested(); }
  void closeAnywayChosen() override { form_->closeConfirmed(); }
  void sessionEnding() override { form_->sessionEnding(); }
  bool runInProgress() const override;
  void messagesLetThrough() override;

 private:
  NativeWindow native_{*this};
  std::vector<std::unique_ptr<Win32Picture>> pictures_;
  Win32Button button_{native_};
  Win32ProgressBar progressBar_{native_};
  std::array<std::unique_ptr<Win32Timer>, 5> timers_;
  Win32Notice notice_{native_};
  // Declared last: the form goes first, its parts after it.
  std::unique_ptr<form::UpdaterForm> form_;
};

}  // namespace win32ui
