// The screens, the presence probe, the picture animation and the device-change handler.
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "ui/access_notice.h"
#include "ui/main_form.h"

namespace {

constexpr int kFullWindowPictures[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 19};
constexpr int kBanners[] = {13, 14, 15, 16, 17, 20, 21};
constexpr int kFrameIntervalMs = 200;

void switchButton(QPushButton* button, bool on) {
  button->setVisible(on);
  button->setEnabled(on);
}

}  // namespace

void TForm1::hideAllPictures() {
  for (int number : kFullWindowPictures) image(number)->setVisible(false);
}

void TForm1::hideAllBanners() {
  for (int number : kBanners) image(number)->setVisible(false);
}

bool TForm1::isDevicePresent(std::int32_t vendorId, std::int32_t productId) {
  HANDLE handle = openHidDevice(vendorId, productId);
  if (handle == HANDLE{}) return false;
  CloseHandle(handle);
  return true;
}

void TForm1::showReadyScreen() {
  Timer1->stop();
  hideAllPictures();
  image(6)->setVisible(true);
  switchButton(Button3, true);
  focusUpdateButton();
  hideAllBanners();
  image(14)->setVisible(true);
}

void TForm1::focusUpdateButton() {
  // The one thing to do on the Ready screen: Enter or Space starts it, without a Tab first.
  // As Enter's button (auto-default) it is drawn with a highlighted frame while it has the
  // focus, so the focus shows too.
  Button3->setFocus(Qt::OtherFocusReason);
}

void TForm1::showResetKeyScreen() {
  Timer1->stop();
  hideAllPictures();
  startStillFrame(18);
  switchButton(Button3, false);
  hideAllBanners();
  image(18)->setVisible(true);
}

void TForm1::showPlugInScreen() {
  // The previous screen's pictures stay until the next tick shows Image2.
  startStillFrame(2);
  switchButton(Button3, false);
  hideAllBanners();
}

HANDLE TForm1::openBootLoader() {
  bool claimedElsewhere = false;
  const HANDLE handle = openClaimedHidDevice(kLoaderVendorId, kLoaderProductId, &claimedElsewhere);
  loaderClaimedElsewhere_ = claimedElsewhere;
  if (claimedElsewhere) {
    enableTimer(lookAgainTimer_);
  } else {
    lookAgainTimer_->stop();
  }
  if (accessNotice_ != nullptr) {
    accessNotice_->setClaimedElsewhere(claimedElsewhere);
    accessNotice_->refresh();
  }
  return handle;
}

void TForm1::lookAgainForBootLoader() {
  // Only where a presence screen shows: a run, or a result on screen, is left alone.
  if (state.runInProgress || closed_ || Timer2->isActive() || Timer3->isActive() ||
      state.deviceHandle != HANDLE{}) {
    lookAgainTimer_->stop();
    return;
  }
  showPresenceScreen();
}

void TForm1::showPresenceScreen() {
  state.deviceHandle = openBootLoader();
  if (state.deviceHandle != HANDLE{}) {
    showReadyScreen();  // the handle stays open for the Update run
  } else if (isDevicePresent(kPadVendorId, kPadProductId)) {
    showResetKeyScreen();
  } else {
    showPlugInScreen();
  }
}

void TForm1::startStillFrame(int pictureNumber) {
  state.frameIndex = 0;
  state.frameCount = 0;
  state.frameBase = pictureNumber;
  // Setting the interval of a running QTimer restarts it; the animation must keep its pace.
  if (Timer1->interval() != kFrameIntervalMs) Timer1->setInterval(kFrameIntervalMs);
  enableTimer(Timer1);
}

void TForm1::Timer1Timer() {
  hideAllPictures();
  const int number = state.frameBase + state.frameIndex;
  if (auto* picture = findChild<QLabel*>(QStringLiteral("Image%1").arg(number)))
    picture->setVisible(true);
  ++state.frameIndex;
  if (state.frameIndex >= state.frameCount) state.frameIndex = 0;
}

void TForm1::DeviceChange(TMessage& message) {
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
      CloseHandle(state.deviceHandle);
      state.deviceHandle = HANDLE{};
      showPresenceScreen();
    } else if (!isDevicePresent(kPadVendorId, kPadProductId) &&
               !isDevicePresent(kLoaderVendorId, kLoaderProductId)) {
      showPlugInScreen();
    }
  }
}
