#include "ui/access_notice.h"

#include "form/updater_form.h"
#include "words/words.h"

namespace {

// The top strip of the window: every banner lies below y = 384 and the button at y = 424.
// The height grows with the text (a long path to the tree's rule) up to the maximum.
constexpr QRect kNoticeGeometry(8, 8, 623, 40);
constexpr int kMaximumHeight = 200;

}  // namespace

AccessNotice::AccessNotice(QWidget* window) : QLabel(window) {
  setObjectName("AccessNotice");
  setGeometry(kNoticeGeometry);
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A command in it is there to be copied into a terminal; see becomeSelectable.
  setTextFormat(Qt::PlainText);
  // Dark text on a pale yellow ground with a border: readable over any picture.
  setStyleSheet(
      "QLabel { background-color: #fff4c2; color: #1d1d1d; border: 1px solid #b08a00;"
      " border-radius: 4px; padding: 3px 6px; }");
  QFont notice = font();
  notice.setPointSize(9);
  setFont(notice);
  QLabel::hide();
}

// Selectable text makes the label keep a whole text document (a few milliseconds to set up,
// which the window's first frame would wait for when it opens with a notice): so it becomes
// selectable when the pointer first comes to it, before any selection can begin.
void AccessNotice::becomeSelectable() {
  if (textInteractionFlags() & Qt::TextSelectableByMouse) return;
  setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void AccessNotice::enterEvent(QEnterEvent* event) {
  becomeSelectable();
  QLabel::enterEvent(event);
}

void AccessNotice::mousePressEvent(QMouseEvent* event) {
  becomeSelectable();  // a press with no enter before it (the window opened under the pointer)
  QLabel::mousePressEvent(event);
}

QString AccessNotice::lead() {
  return QString::fromUtf8(words::tr(form::kNoAccessLead));
}

void AccessNotice::show(const std::string& text) {
  const QString shown = QString::fromStdString(text);
  if (this->text() != shown) {
    setText(shown);
    resize(width(), qBound(kNoticeGeometry.height(), heightForWidth(width()), kMaximumHeight));
  }
  setAccessibleName(shown);
  QLabel::show();
  raise();
}
