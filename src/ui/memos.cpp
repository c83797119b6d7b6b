// The window's first frame, and the hidden memos Memo1..Memo7 built just after it.
//
// The firmware texts travel as embedded resources named after the memos; the controls
// themselves stay hidden and empty, as they always were, and nothing reads them. They are kept
// because the window has always had them by these names. A text control is costly to build
// (each one lays out a document), so they come just after the first frame instead of delaying
// it; no screen changes, since they are never shown.
#include <QMetaObject>
#include <QPlainTextEdit>

#include "ui/main_form.h"

void TForm1::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (firstFrameQueued_) return;
  firstFrameQueued_ = true;
  // Queued: it runs once this paint has been flushed to the screen.
  QMetaObject::invokeMethod(
      this,
      [this] {
        buildMemos();
        Q_EMIT firstFramePainted();
      },
      Qt::QueuedConnection);
}

void TForm1::buildMemos() {
  for (int number = 1; number <= 7; ++number) {
    auto* memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo%1").arg(number));
    memo->hide();
    memos_[number] = memo;
  }
}

QPlainTextEdit* TForm1::memo(int number) const {
  return number >= 1 && number <= 7 ? memos_[number] : nullptr;
}
