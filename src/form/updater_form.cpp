// The form's first state, its start, the close and what the run sees of it.
#include "form/updater_form.h"

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "hid/report_exchange.h"
#include "isp/isp_commands.h"
#include "platform/log.h"
#include "update/connect_sequence.h"
#include "update/firmware_guard.h"
#include "words/words.h"

namespace form {

UpdaterForm::UpdaterForm(const Components& parts) : parts_(parts) {
  state.Form1 = this;
  parts_.timer1->setInterval(kFrameIntervalMs);
  parts_.timer2->setInterval(kBackToPresenceMs);
  parts_.timer3->setInterval(kResultAfterRunMs);
  parts_.lookAgain->setInterval(kLookAgainMs);
  parts_.noticeSettle->setInterval(kNoticeSettleMs);
  for (Timer* timer :
       {parts_.timer1, parts_.timer2, parts_.timer3, parts_.lookAgain, parts_.noticeSettle})
    timer->setEnabled(false);
  parts_.window->setCaption(kDefaultCaption);
  parts_.progressBar->setVisible(false);
  parts_.notice->hide();
  state.loaderVersion = 0;
  state.connected = false;
  initExchange();
}

UpdaterForm::~UpdaterForm() {
  // A form built after this one has already put itself in state.Form1; the test keeps this
  // destructor from clearing that newer pointer.
  if (state.Form1 == this) state.Form1 = nullptr;
}

void UpdaterForm::start() {
  state.notifyFilter = DEV_BROADCAST_DEVICEINTERFACE_A{};
  state.notifyFilter.dbcc_size = kDeviceInterfaceBroadcastSize;
  state.notifyFilter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HidD_GetHidGuid(&state.notifyFilter.dbcc_classguid);
  // Registering comes before the first look, so a device plugged in between the two still produces
  // a message. If the look has already opened the boot loader, DeviceChange() ignores the arrival
  // because the handle is set.
  state.notifyHandle = RegisterDeviceNotificationA(
      parts_.window->notificationTarget(), &state.notifyFilter, DEVICE_NOTIFY_WINDOW_HANDLE);
  // showPlugInScreen() hides no pictures itself, so the window is cleared here first.
  hideAllPictures();
  showPresenceScreen();
  refreshNotice();
}

// One notice at a time, and a notice about the device at hand wins: the user can act on it
// now, while the sample-firmware notice holds for the whole session (and a refused click says
// it again). So: no access first, then sample firmware, which shows on every screen while the
// firmware guard would refuse a run, before the user holds any keys.
void UpdaterForm::refreshNotice() {
  if (loaderClaimedElsewhere_) {
    parts_.notice->show(words::tr(kClaimedElsewhereNotice));
  } else if (anyRefusalSettled()) {
    parts_.notice->show(std::string(words::tr(kNoAccessLead)) + ' ' +
                        platform::accessHint(words::language()));
  } else if (testFirmwareBlocked()) {
    parts_.notice->show(words::trText(kTestFirmwareNotice));
  } else {
    parts_.notice->hide();
  }
}

bool UpdaterForm::anyRefusalSettled() {
  std::vector<std::string> refused =
      platform::interfacesWithoutAccess(kLoaderVendorId, kLoaderProductId);
  for (std::string& node : platform::interfacesWithoutAccess(kPadVendorId, kPadProductId))
    refused.push_back(std::move(node));
  std::set<std::string> settled, settling, waiting;
  for (const std::string& node : refused) {
    if (!firstLookDone_ || settledRefusals_.count(node) != 0) {
      settled.insert(node);
    } else if (settlingRefusals_.count(node) != 0) {
      settling.insert(node);
    } else {
      waiting.insert(node);
    }
  }
  firstLookDone_ = true;
  if (!parts_.noticeSettle->enabled() && !waiting.empty()) {
    settling.merge(waiting);  // a new period starts now, for these
    parts_.noticeSettle->setEnabled(true);
  }
  settledRefusals_ = std::move(settled);
  settlingRefusals_ = std::move(settling);
  waitingRefusals_ = std::move(waiting);
  if (settlingRefusals_.empty() && waitingRefusals_.empty()) parts_.noticeSettle->setEnabled(false);
  return !settledRefusals_.empty();
}

void UpdaterForm::noticeSettleTimer() {
  // A whole period has passed for the nodes that were settling; those that came during it
  // settle at the end of the next one.
  settledRefusals_.merge(settlingRefusals_);
  settlingRefusals_ = std::move(waitingRefusals_);
  waitingRefusals_.clear();
  if (settlingRefusals_.empty()) parts_.noticeSettle->setEnabled(false);
  refreshNotice();
}

bool UpdaterForm::closeRequested() {
  if (state.runInProgress && !closeConfirmed_) {
    parts_.window->askBeforeClosing();  // the run goes on while the question is open
    return false;
  }
  parts_.window->dismissCloseQuestion();
  FormClose();
  return true;
}

void UpdaterForm::closeConfirmed() {
  // Tested before the flag is set, so repeated confirmations during one run log a single line.
  if (!closeConfirmed_ && state.runInProgress) logInfo(lcIsp, "closed during a run, as confirmed");
  closeConfirmed_ = true;
}

void UpdaterForm::sessionEnding() {
  closeConfirmed();
  if (state.runInProgress) {
    logInfo(lcIsp, "the session ends during a run: the connection ends now");
    endConnectionAtOnce();
  }
  FormClose();
}

void UpdaterForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  UnregisterDeviceNotification(state.notifyHandle);
  state.notifyHandle = HDEVNOTIFY{};
  // During a run the run ends the connection within one wait slice, through its own exit.
  if (state.runInProgress) {
    endConnectionFromHandler();
    return;
  }
  disconnect();
  state.deviceHandle = HANDLE{};
}

void UpdaterForm::setProgress(int position) {
  parts_.progressBar->setPosition(position);
}

int UpdaterForm::progress() const {
  return parts_.progressBar->position();
}

void UpdaterForm::setCaption(const std::string& caption) {
  parts_.window->setCaption(caption);
}

void UpdaterForm::processPendingMessages() {
  parts_.window->letMessagesThrough();
}

}  // namespace form
