#include "ui/access_notice.h"

#include "hid/hid_device.h"
#include "platform/platform.h"
#include "update/firmware_guard.h"

namespace {

// The top strip of the window: every banner lies below y = 384 and the button at y = 424.
// The height grows with the text (a long path to the tree's rule) up to the maximum.
constexpr QRect kNoticeGeometry(8, 8, 623, 40);
constexpr int kMaximumHeight = 200;

bool anyWithoutAccess() {
  return !platform::interfacesWithoutAccess(kLoaderVendorId, kLoaderProductId).empty() ||
         !platform::interfacesWithoutAccess(kPadVendorId, kPadProductId).empty();
}

}  // namespace

AccessNotice::AccessNotice(QWidget* window) : QLabel(window) {
  setObjectName("AccessNotice");
  setGeometry(kNoticeGeometry);
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The command is there to be copied into a terminal.
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextFormat(Qt::PlainText);
  // Dark text on a pale yellow ground with a border: readable over any picture.
  setStyleSheet(
      "QLabel { background-color: #fff4c2; color: #1d1d1d; border: 1px solid #b08a00;"
      " border-radius: 4px; padding: 3px 6px; }");
  QFont notice = font();
  notice.setPointSize(9);
  setFont(notice);
  hide();
}

QString AccessNotice::lead() {
  return QStringLiteral("The controller is connected, but this user may not open it.");
}

void AccessNotice::refresh() {
  QString text;
  if (anyWithoutAccess()) {
    text = lead() + ' ' + QString::fromStdString(platform::accessHint());
  } else if (testFirmwareBlocked()) {
    text = QString::fromUtf8(kTestFirmwareNotice);
  } else {
    hide();
    return;
  }
  if (this->text() != text) {
    setText(text);
    resize(width(), qBound(kNoticeGeometry.height(), heightForWidth(width()), kMaximumHeight));
  }
  setAccessibleName(text);
  show();
  raise();
}
