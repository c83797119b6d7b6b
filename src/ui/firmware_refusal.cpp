// The box that tells why Update did nothing in a build that carries test firmware.
#include <QAbstractButton>
#include <QMessageBox>

#include "ui/main_form.h"
#include "update/firmware_guard.h"
#include "words/words.h"

// Opened window-modal and not waited for, so the window goes on following devices; a second
// click brings the same box forward.
void TForm1::showTestFirmwareRefusal() {
  const QString name = QStringLiteral("testFirmwareNotice");
  auto* box = findChild<QMessageBox*>(name);
  if (box == nullptr) {
    box = new QMessageBox(
        QMessageBox::Warning, QString::fromStdString(words::trText(kTestFirmwareTitle)),
        QString::fromStdString(words::trText(kTestFirmwareMessage)), QMessageBox::Ok, this);
    box->setObjectName(name);
    // Qt's own "OK" comes from Qt's translations, which this program does not load.
    box->button(QMessageBox::Ok)
        ->setText(QString::fromStdString(words::trText(kTestFirmwareAnswer)));
    box->setAttribute(Qt::WA_DeleteOnClose);
  }
  box->open();
  box->raise();
}
