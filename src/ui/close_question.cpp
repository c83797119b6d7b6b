// A close in the middle of a run: asked first, without holding up the run.
//
// Closing ends the boot-loader connection at once and leaves the chip with a half-written
// APROM, which does not start until it is updated again; a user who clicks the close box by
// mistake must get the chance to keep updating. The question is window-modal but not
// blocking: the run keeps streaming while it is open, and when the run ends first the
// question goes away by itself, since closing is harmless then.
#include <QMessageBox>
#include <QPushButton>

#include "ui/main_form.h"
#include "words/words.h"

void TForm1::askBeforeClosing() {
  if (closeQuestion_ != nullptr) {  // asked already: bring the question forward
    closeQuestion_->raise();
    closeQuestion_->activateWindow();
    return;
  }
  closeQuestion_ = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                   QString::fromUtf8(words::tr(form::kCloseDuringRunQuestion)),
                                   QMessageBox::NoButton, this);
  closeQuestion_->setObjectName("CloseQuestion");
  closeQuestion_->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* keep = closeQuestion_->addButton(QString::fromUtf8(words::tr(form::kKeepUpdating)),
                                                QMessageBox::RejectRole);
  QPushButton* close = closeQuestion_->addButton(QString::fromUtf8(words::tr(form::kCloseAnyway)),
                                                 QMessageBox::DestructiveRole);
  keep->setObjectName("KeepUpdating");
  close->setObjectName("CloseAnyway");
  // Enter, Escape and the question's own close box all keep the update going.
  closeQuestion_->setDefaultButton(keep);
  closeQuestion_->setEscapeButton(keep);
  // Answered or dismissed, it is no longer open (it is deleted later).
  connect(closeQuestion_, &QDialog::finished, this, [this, question = closeQuestion_] {
    if (closeQuestion_ == question) closeQuestion_ = nullptr;
  });
  connect(close, &QPushButton::clicked, this, &TForm1::closeWithoutAsking);
  closeQuestion_->open();
}

void TForm1::dismissCloseQuestion() {
  if (closeQuestion_ == nullptr) return;
  QMessageBox* question = closeQuestion_;
  closeQuestion_ = nullptr;
  question->close();  // deletes it (WA_DeleteOnClose)
}

void TForm1::closeWithoutAsking() {
  form_->closeConfirmed();
  close();
}
