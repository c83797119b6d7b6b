#include "win32/updater_window.h"

#include "core/updater_state.h"
#include "update/firmware_guard.h"
#include "words/words.h"

namespace win32ui {

UpdaterWindow::UpdaterWindow() = default;

UpdaterWindow::~UpdaterWindow() {
  if (form_ != nullptr) form_->FormClose();  // once: nothing happens if the window closed
}

bool UpdaterWindow::open() {
  if (!native_.create()) return false;
  form::Components parts;
  for (int number = 1; number <= form::kPictureCount; ++number) {
    pictures_.push_back(std::make_unique<Win32Picture>(native_, number));
    parts.images[number] = pictures_.back().get();
  }
  for (int number = kTimer1; number <= kNoticeSettleTimer; ++number)
    timers_[number - 1] = std::make_unique<Win32Timer>(native_, number);
  parts.update = &button_;
  parts.progressBar = &progressBar_;
  parts.timer1 = timers_[kTimer1 - 1].get();
  parts.timer2 = timers_[kTimer2 - 1].get();
  parts.timer3 = timers_[kTimer3 - 1].get();
  parts.lookAgain = timers_[kLookAgainTimer - 1].get();
  parts.noticeSettle = timers_[kNoticeSettleTimer - 1].get();
  parts.notice = &notice_;
  parts.window = this;
  form_ = std::make_unique<form::UpdaterForm>(parts);
  // The first frame goes on the screen before the devices are looked at (a SetupAPI walk and
  // the opens of what it finds take tens of milliseconds): the background, which every screen
  // has, with no other picture and no button over it. Then the notices are registered for and
  // the screen that fits what is attached is painted, before the first message is taken.
  form_->hideAllPictures();
  form_->hideAllBanners();
  button_.setVisible(false);
  native_.show();
  form_->start();
  native_.paintNow();
  return true;
}

void UpdaterWindow::askBeforeClosing() {
  native_.askBeforeClosing(words::tr(form::kCloseDuringRunQuestion), words::tr(form::kKeepUpdating),
                           words::tr(form::kCloseAnyway));
}

void UpdaterWindow::showTestFirmwareRefusal() {
  native_.showRefusal(words::trText(kTestFirmwareTitle), words::trText(kTestFirmwareMessage),
                      words::trText(kTestFirmwareAnswer));
}

void UpdaterWindow::timerTicked(int timer) {
  switch (timer) {
    case kTimer1:
      form_->Timer1Timer();
      break;
    case kTimer2:
      form_->Timer2Timer();
      break;
    case kTimer3:
      form_->Timer3Timer();
      break;
    case kLookAgainTimer:
      form_->lookAgainTimer();
      break;
    case kNoticeSettleTimer:
      form_->noticeSettleTimer();
      break;
    default:
      break;  // not one of ours
  }
}

bool UpdaterWindow::runInProgress() const {
  return state.runInProgress;
}

// Device changes reach the backend's own window through this thread's queue, while messages
// are let through; they are handed to the form here, as the window's message map hands
// WM_DEVICECHANGE to its handler.
void UpdaterWindow::messagesLetThrough() {
  if (form_ == nullptr || form_->closed()) return;
  bool any = false;
  DeviceChangeMessage pending;
  while (PeekDeviceChangeMessage(&pending)) {
    TMessage message{pending.message, pending.event, reinterpret_cast<LPARAM>(&pending.broadcast),
                     0};
    if (message.Msg == WM_DEVICECHANGE) form_->DeviceChange(message);
    any = true;
    if (form_->closed()) return;
  }
  // Every arrival, removal and access change comes this way.
  if (any) form_->refreshNotice();
}

}  // namespace win32ui
