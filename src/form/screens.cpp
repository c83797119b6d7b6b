// The screens, the presence probe, the picture animation and the device-change handler.
#include "core/updater_state.h"
#include "form/presence_screen.h"
#include "form/updater_form.h"
#include "hid/hid_device.h"

namespace form {
namespace {

constexpr int kFullWindowPictures[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 19};
constexpr int kBanners[] = {13, 14, 15, 16, 17, 20, 21};

}  // namespace

void UpdaterForm::hideAllPictures() {
  for (int number : kFullWindowPictures) image(number).setVisible(false);
}

void UpdaterForm::hideAllBanners() {
  for (int number : kBanners) image(number).setVisible(false);
}

bool UpdaterForm::isDevicePresent(std::int32_t vendorId, std::int32_t productId) {
  HANDLE handle = openHidDevice(vendorId, productId);
  if (handle == HANDLE{}) return false;
  CloseHandle(handle);
  return true;
}

void UpdaterForm::enableUpdate(bool on) {
  parts_.update->setVisible(on);
  parts_.update->setEnabled(on);
}

void UpdaterForm::showReadyScreen() {
  constexpr PresencePictures shown = presencePicturesOf(PresenceScreen::ready);
  parts_.timer1->setEnabled(false);
  hideAllPictures();
  image(shown.picture).setVisible(true);
  enableUpdate(shown.updateOffered);
  // The one thing to do on the Ready screen: Enter or Space starts it, without a Tab first.
  parts_.update->takeFocus();
  hideAllBanners();
  image(shown.banner).setVisible(true);
}

void UpdaterForm::showResetKeyScreen() {
  constexpr PresencePictures shown = presencePicturesOf(PresenceScreen::resetKey);
  parts_.timer1->setEnabled(false);
  hideAllPictures();
  startStillFrame(shown.stillFrame);
  enableUpdate(shown.updateOffered);
  hideAllBanners();
  image(shown.picture).setVisible(true);
}

void UpdaterForm::showPlugInScreen() {
  constexpr PresencePictures shown = presencePicturesOf(PresenceScreen::plugIn);
  // The previous screen's pictures stay until the next tick shows the animation's first frame.
  startStillFrame(shown.stillFrame);
  enableUpdate(shown.updateOffered);
  hideAllBanners();
}

void UpdaterForm::showPresenceScreen() {
  state.deviceHandle = openBootLoader();
  // The handle stays open for the Update run. The controller is only looked for without one.
  const bool opened = state.deviceHandle != HANDLE{};
  switch (presenceScreenFor(opened, !opened && isDevicePresent(kPadVendorId, kPadProductId))) {
    case PresenceScreen::ready:
      showReadyScreen();
      break;
    case PresenceScreen::resetKey:
      showResetKeyScreen();
      break;
    case PresenceScreen::plugIn:
      showPlugInScreen();
      break;
  }
}

HANDLE UpdaterForm::openBootLoader() {
  bool claimedElsewhere = false;
  const HANDLE handle = openClaimedHidDevice(kLoaderVendorId, kLoaderProductId, &claimedElsewhere);
  loaderClaimedElsewhere_ = claimedElsewhere;
  // Another program letting go of it sends no device message: look again until it has.
  parts_.lookAgain->setEnabled(claimedElsewhere);
  refreshNotice();
  return handle;
}

void UpdaterForm::lookAgainTimer() {
  // Only where a presence screen shows: a run, or a result on screen, is left alone.
  if (state.runInProgress || closed_ || parts_.timer2->enabled() || parts_.timer3->enabled() ||
      state.deviceHandle != HANDLE{}) {
    parts_.lookAgain->setEnabled(false);
    return;
  }
  showPresenceScreen();
}

void UpdaterForm::startStillFrame(int pictureNumber) {
  state.frameIndex = 0;
  state.frameCount = 0;
  state.frameBase = pictureNumber;
  // Setting the interval of an enabled timer starts its period again; the animation must keep
  // its pace.
  if (parts_.timer1->interval() != kFrameIntervalMs) parts_.timer1->setInterval(kFrameIntervalMs);
  parts_.timer1->setEnabled(true);
}

void UpdaterForm::Timer1Timer() {
  hideAllPictures();
  const int number = state.frameBase + state.frameIndex;
  if (number >= 1 && number <= kPictureCount) image(number).setVisible(true);
  ++state.frameIndex;
  if (state.frameIndex >= state.frameCount) state.frameIndex = 0;
}

void UpdaterForm::DeviceChange(TMessage& message) {
  if (closed_) return;
  // During a run the run owns the boot-loader handle and the screen: reopening the handle
  // mid-stream, or offering Update again, would break the run that is going on. If the boot
  // loader really went away, the run's next exchange fails by itself.
  if (state.runInProgress) return;

  if (message.WParam == DBT_DEVICEARRIVAL) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(message.LParam);
    if (header != nullptr && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
        state.deviceHandle == HANDLE{})
      showPresenceScreen();
  } else if (message.WParam == DBT_DEVICEREMOVECOMPLETE) {
    if (state.runFinished) return;  // the chip's restart after a run: Timer3 decides
    if (state.deviceHandle != HANDLE{}) {
      closeDeviceHandle();
      showPresenceScreen();
    } else if (!isDevicePresent(kPadVendorId, kPadProductId) &&
               !isDevicePresent(kLoaderVendorId, kLoaderProductId)) {
      showPlugInScreen();
    }
  }
}

}  // namespace form
