// The Update button: the screen changes around the run (update/update_run.h), and Timer3.
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "core/updater_state.h"
#include "platform/log.h"
#include "ui/main_form.h"
#include "update/firmware_guard.h"
#include "update/update_run.h"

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
    qCWarning(lcIsp, "update refused: this build carries test firmware");
    showTestFirmwareNotice(this);
    return;
  }
  if (state.runInProgress) return;  // one run at a time, even if a click slips through
  // A new run supersedes the result of the one before: its timers must not tick in the
  // middle of this run (the run lets messages through), where they would reopen the
  // boot-loader handle under it and change the screen.
  Timer2->stop();
  Timer3->stop();

  hideAllBanners();
  image(15)->setVisible(true);
  ProgressBar1->setVisible(true);

  const UpdateResult result = runUpdate(*this);  // calls bootLoaderOpened below

  dismissCloseQuestion();  // closing is harmless now: the question closes by itself
  enableTimer(Timer3);
  if (result.failedStep == UpdateStep::NoBootLoader) ProgressBar1->setVisible(false);
}

void TForm1::bootLoaderOpened() {
  Button3->setVisible(false);
  Button3->setEnabled(false);
  state.frameIndex = 0;
  state.frameCount = 4;
  state.frameBase = 7;  // Image7..Image10, the transfer animation
  enableTimer(Timer1);
}
