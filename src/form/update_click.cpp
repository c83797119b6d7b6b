// The Update button: the screen changes around the run (update/update_run.h), and Timer3.
#include "core/updater_state.h"
#include "form/updater_form.h"
#include "platform/log.h"
#include "update/firmware_guard.h"
#include "update/update_run.h"

namespace form {

void UpdaterForm::Button3Click() {
  // Before anything else: a refused run sends nothing and leaves the Ready screen as it is.
  if (testFirmwareBlocked()) {
    logWarning(lcIsp, "update refused: this build carries test firmware");
    parts_.window->showTestFirmwareRefusal();
    return;
  }
  if (state.runInProgress) return;  // one run at a time, even if a click slips through
  // A new run supersedes the result of the one before: its timers must not tick in the
  // middle of this run (the run lets messages through), where they would reopen the
  // boot-loader handle under it and change the screen.
  parts_.timer2->setEnabled(false);
  parts_.timer3->setEnabled(false);

  hideAllBanners();
  image(15).setVisible(true);
  parts_.progressBar->setVisible(true);

  lastRun_ = runUpdate(*this);  // calls bootLoaderOpened and streamBegins below
  const UpdateResult& result = lastRun_;
  parts_.window->firmwareWriting(false);

  parts_.window->dismissCloseQuestion();  // closing is harmless now: the question goes
  parts_.timer3->setEnabled(true);
  if (result.failedStep == UpdateStep::NoBootLoader ||
      result.failedStep == UpdateStep::BootLoaderInUse)
    parts_.progressBar->setVisible(false);
}

void UpdaterForm::bootLoaderOpened() {
  enableUpdate(false);
  state.frameIndex = 0;
  state.frameCount = 4;
  state.frameBase = 7;  // Image7..Image10, the transfer animation
  parts_.timer1->setEnabled(true);
}

void UpdaterForm::streamBegins(std::uint32_t /*imageSize*/) {
  parts_.window->firmwareWriting(true);  // until the run has returned
}

}  // namespace form
