// The Update button: the whole run, from opening the boot loader to arming Timer3.
#include "core/updater_state.h"
#include "form/updater_form.h"
#include "hid/hid_device.h"
#include "isp/isp_commands.h"
#include "isp/isp_packet.h"
#include "platform/log.h"
#include "update/connect_sequence.h"
#include "update/firmware_guard.h"
#include "update/programming_run.h"

namespace form {

void UpdaterForm::Button3Click() {
  // Before anything else: a refused run sends nothing and leaves the Ready screen as it is.
  if (testFirmwareBlocked()) {
    logWarning(lcIsp, "update refused: this build carries test firmware");
    parts_.window->showTestFirmwareRefusal();
    return;
  }
  if (state.runInProgress) return;  // one run at a time, even if a click slips through
  state.runInProgress = true;
  // A new run supersedes the result of the one before: its timers must not tick in the
  // middle of this run (the run lets messages through), where they would reopen the
  // boot-loader handle under it and change the screen.
  parts_.timer2->setEnabled(false);
  parts_.timer3->setEnabled(false);
  // Every way out ends the connection, records the result and arms Timer3.
  auto endRun = [this](bool ok) {
    state.updateOk = ok;
    state.runFinished = true;
    disconnect();
    state.runInProgress = false;
    parts_.window->dismissCloseQuestion();  // closing is harmless now: the question goes
    parts_.timer3->setEnabled(true);
  };

  state.runFinished = false;
  hideAllBanners();
  image(15).setVisible(true);
  parts_.progressBar->setVisible(true);

  closeDeviceHandle();
  state.deviceHandle = openHidDevice(kLoaderVendorId, kLoaderProductId);
  if (state.deviceHandle == HANDLE{}) {
    logInfo(lcIsp, "update: no boot loader attached");
    endRun(false);
    parts_.progressBar->setVisible(false);
    return;
  }

  setProgress(1);
  enableUpdate(false);
  state.packetNumber = 1;
  state.currentCommand = isp::kCmdGetVersion;
  state.frameIndex = 0;
  state.frameCount = 4;
  state.frameBase = 7;  // Image7..Image10, the transfer animation
  parts_.timer1->setEnabled(true);

  if (!connectToLoader(*this)) {
    endRun(false);
    setProgress(progress() + 1);
    return;
  }

  setProgress(15);
  state.packetNumber = 1;
  state.currentCommand = isp::kCmdUpdateAprom;
  const bool ok = programAprom(*this);
  logInfo(lcIsp, "update %s", ok ? "succeeded" : "failed");
  endRun(ok);  // connected: "run APROM" starts the new firmware, whatever the result
  setProgress(progress() + 1);
}

}  // namespace form
