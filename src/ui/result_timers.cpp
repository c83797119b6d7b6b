// The two one-shot timers that show a run's result and then return to a presence screen.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "ui/main_form.h"
#include "update/connect_sequence.h"
#include "update/run_verdict.h"

namespace {

// Whoever stores a new handle closes the open one first; 0 and the invalid value are
// refused by CloseHandle and need no test.
void closeDeviceHandle() {
  CloseHandle(state.deviceHandle);
  state.deviceHandle = HANDLE{};
}

}  // namespace

void TForm1::showResultScreen(bool success) {
  Timer1->stop();
  hideAllPictures();
  image(success ? 11 : 12)->setVisible(true);
  enableTimer(Timer2);
  hideAllBanners();
}

void TForm1::Timer3Timer() {
  if (state.deviceHandle != HANDLE{}) {
    state.runFinished = false;
    closeDeviceHandle();
    state.deviceHandle = openHidDevice(kLoaderVendorId, kLoaderProductId);
    // A boot loader still attached keeps its handle open until Timer2; the controller is
    // looked for only when it has gone, as the chip's restart needs.
    const bool loaderThere = state.deviceHandle != HANDLE{};
    const bool padBack = !loaderThere && isDevicePresent(kPadVendorId, kPadProductId);
    showResultScreen(judgeRun(state.updateOk, loaderThere, padBack) == RunVerdict::Success);
  }
  ProgressBar1->hide();
  Timer3->stop();
}

void TForm1::Timer2Timer() {
  Timer1->stop();
  hideAllPictures();
  closeDeviceHandle();
  state.deviceHandle = openHidDevice(kLoaderVendorId, kLoaderProductId);
  if (state.deviceHandle != HANDLE{}) {
    image(6)->setVisible(true);
    Button3->setVisible(true);
    Button3->setEnabled(true);
    focusUpdateButton();
    hideAllBanners();
    image(14)->setVisible(true);
  } else {
    const bool padPresent = isDevicePresent(kPadVendorId, kPadProductId);
    if (state.captionChanged) {
      state.captionChanged = false;
      setWindowTitle(kDefaultCaption);
    }
    if (padPresent)
      showResetKeyScreen();
    else
      showPlugInScreen();
  }
  Timer2->stop();
}
