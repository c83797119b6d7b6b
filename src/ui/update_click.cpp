// The Update button: the whole run, from opening the boot loader to arming Timer3.
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "isp/isp_commands.h"
#include "isp/isp_packet.h"
#include "platform/log.h"
#include "ui/main_form.h"
#include "update/connect_sequence.h"
#include "update/firmware_guard.h"
#include "update/programming_run.h"

namespace {

// Tells the user why the click did nothing. Opened window-modal and not waited for, so the
// window goes on following devices; a second click brings the same box forward.
void showTestFirmwareNotice(QWidget* window) {
  const QString name = QStringLiteral("testFirmwareNotice");
  auto* box = window->findChild<QMessageBox*>(name);
  if (box == nullptr) {
    box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kTestFirmwareTitle),
                          QString::fromUtf8(kTestFirmwareMessage), QMessageBox::Ok, window);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
  }
  box->open();
  box->raise();
}

}  // namespace

void TForm1::Button3Click() {
  // Before anything else: a refused run sends nothing and leaves the Ready screen as it is.
  if (testFirmwareBlocked()) {
    logWarning(lcIsp, "update refused: this build carries test firmware");
    showTestFirmwareNotice(this);
    return;
  }
  if (state.runInProgress) return;  // one run at a time, even if a click slips through
  state.runInProgress = true;
  // A new run supersedes the result of the one before: its timers must not tick in the
  // middle of this run (the run lets messages through), where they would reopen the
  // boot-loader handle under it and change the screen.
  Timer2->stop();
  Timer3->stop();
  // Every way out ends the connection, records the result and arms Timer3.
  auto endRun = [this](bool ok) {
    state.updateOk = ok;
    state.runFinished = true;
    ::disconnect();
    state.runInProgress = false;
    dismissCloseQuestion();  // closing is harmless now: the question closes by itself
    enableTimer(Timer3);
  };

  state.runFinished = false;
  hideAllBanners();
  image(15)->setVisible(true);
  ProgressBar1->setVisible(true);

  CloseHandle(state.deviceHandle);
  state.deviceHandle = HANDLE{};
  state.deviceHandle = openHidDevice(kLoaderVendorId, kLoaderProductId);
  if (state.deviceHandle == HANDLE{}) {
    logInfo(lcIsp, "update: no boot loader attached");
    endRun(false);
    ProgressBar1->setVisible(false);
    return;
  }

  setProgress(1);
  Button3->setVisible(false);
  Button3->setEnabled(false);
  state.packetNumber = 1;
  state.currentCommand = isp::kCmdGetVersion;
  state.frameIndex = 0;
  state.frameCount = 4;
  state.frameBase = 7;  // Image7..Image10, the transfer animation
  enableTimer(Timer1);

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
