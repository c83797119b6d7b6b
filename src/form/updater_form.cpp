// The form's first state, its start, the close and what the run sees of it.
#include "form/updater_form.h"

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "hid/report_exchange.h"
#include "isp/isp_commands.h"
#include "platform/log.h"
#include "update/connect_sequence.h"

namespace form {

UpdaterForm::UpdaterForm(const Components& parts) : parts_(parts) {
  state.Form1 = this;
  parts_.timer1->setInterval(kFrameIntervalMs);
  parts_.timer2->setInterval(kBackToPresenceMs);
  parts_.timer3->setInterval(kResultAfterRunMs);
  for (Timer* timer : {parts_.timer1, parts_.timer2, parts_.timer3}) timer->setEnabled(false);
  parts_.window->setCaption(kDefaultCaption);
  parts_.progressBar->setVisible(false);
  parts_.notice->hide();
  state.loaderVersion = 0;
  state.connected = false;
  // Each timer now has its period but stays stopped until a screen or run needs it:
  // startStillFrame() and bootLoaderOpened() enable timer1, showResultScreen() timer2 and
  // Button3Click() timer3.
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

void UpdaterForm::refreshNotice() {
  const bool withoutAccess =
      !platform::interfacesWithoutAccess(kLoaderVendorId, kLoaderProductId).empty() ||
      !platform::interfacesWithoutAccess(kPadVendorId, kPadProductId).empty();
  if (withoutAccess) {
    parts_.notice->show(std::string(kNoAccessLead) + ' ' + platform::accessHint());
  } else {
    parts_.notice->hide();
  }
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

void UpdaterForm::FormClose() {
  if (closed_) return;
  // Set before the teardown: closeRequested() can come here again, and DeviceChange() ignores
  // messages from now on.
  closed_ = true;
  UnregisterDeviceNotification(state.notifyHandle);
  state.notifyHandle = HDEVNOTIFY{};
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
