// The two one-shot timers that show a run's result and then return to a presence screen.
#include "core/updater_state.h"
#include "form/updater_form.h"
#include "hid/hid_device.h"
#include "update/connect_sequence.h"
#include "update/run_verdict.h"

namespace form {

// Whoever stores a new handle closes the open one first; 0 and the invalid value are refused
// by CloseHandle and need no test.
void UpdaterForm::closeDeviceHandle() {
  CloseHandle(state.deviceHandle);
  state.deviceHandle = HANDLE{};
}

void UpdaterForm::showResultScreen(bool success) {
  parts_.timer1->setEnabled(false);
  hideAllPictures();
  image(success ? 11 : 12).setVisible(true);
  parts_.timer2->setEnabled(true);
  hideAllBanners();
}

void UpdaterForm::Timer3Timer() {
  if (state.deviceHandle != HANDLE{}) {
    state.runFinished = false;
    closeDeviceHandle();
    state.deviceHandle = openHidDevice(kLoaderVendorId, kLoaderProductId);
    // A boot loader still attached keeps its handle open until Timer2. The verdict is about
    // the controller this run updated: other pads and boot loaders attached change nothing.
    showResultScreen(judgeRun(state.updateOk, lastRun_.target, platform::interfaceAccess()) ==
                     RunVerdict::Success);
  }
  parts_.progressBar->setVisible(false);
  parts_.timer3->setEnabled(false);
}

void UpdaterForm::Timer2Timer() {
  parts_.timer1->setEnabled(false);
  hideAllPictures();
  closeDeviceHandle();
  state.deviceHandle = openBootLoader();
  if (state.deviceHandle != HANDLE{}) {
    image(6).setVisible(true);
    enableUpdate(true);
    parts_.update->takeFocus();
    hideAllBanners();
    image(14).setVisible(true);
  } else {
    const bool padPresent = isDevicePresent(kPadVendorId, kPadProductId);
    if (state.captionChanged) {
      state.captionChanged = false;
      parts_.window->setCaption(kDefaultCaption);
    }
    if (padPresent)
      showResetKeyScreen();
    else
      showPlugInScreen();
  }
  parts_.timer2->setEnabled(false);
}

}  // namespace form
