#include "ui/access_notice.h"

#include <algorithm>
#include <utility>

#include "hid/hid_device.h"
#include "platform/platform.h"

namespace {

// The top strip of the window: every banner lies below y = 384 and the button at y = 424.
// The height grows with the text (a long path to the tree's rule) up to the maximum.
constexpr QRect kNoticeGeometry(8, 8, 623, 40);
constexpr int kMaximumHeight = 200;

std::vector<std::string> nodesWithoutAccess() {
  std::vector<std::string> nodes =
      platform::interfacesWithoutAccess(kLoaderVendorId, kLoaderProductId);
  for (std::string& node : platform::interfacesWithoutAccess(kPadVendorId, kPadProductId))
    nodes.push_back(std::move(node));
  return nodes;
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
  settleTimer_.setSingleShot(true);
  connect(&settleTimer_, &QTimer::timeout, this, &AccessNotice::refresh);
  hide();
}

bool AccessNotice::anyRefusalSettled() {
  const std::vector<std::string> nodes = nodesWithoutAccess();
  std::map<std::string, QDeadlineTimer> stillRefused;
  qint64 nextSettles = -1;
  bool settled = false;
  for (const std::string& node : nodes) {
    auto known = refusedSince_.find(node);
    // A node there at the first look has long been as it is; one that came later is given
    // the time udev takes to apply its rule to it.
    QDeadlineTimer settles = known != refusedSince_.end() ? known->second
                             : firstLookDone_             ? QDeadlineTimer(kSettleMs)
                                                          : QDeadlineTimer(0);
    if (settles.hasExpired()) {
      settled = true;
    } else {
      const qint64 left = settles.remainingTime();
      nextSettles = nextSettles < 0 ? left : std::min(nextSettles, left);
    }
    stillRefused.emplace(node, settles);
  }
  refusedSince_ = std::move(stillRefused);
  firstLookDone_ = true;
  if (nextSettles >= 0) {
    settleTimer_.start(static_cast<int>(nextSettles) + 1);
  } else {
    settleTimer_.stop();
  }
  return settled;
}

QString AccessNotice::lead() {
  return QStringLiteral("The controller is connected, but this user may not open it.");
}

QString AccessNotice::claimedElsewhereText() {
  return QStringLiteral(
      "The boot loader is busy: another updater is using the controller. This window offers "
      "the update as soon as it is free.");
}

void AccessNotice::refresh() {
  QString text;
  if (claimedElsewhere_) {
    text = claimedElsewhereText();
  } else if (anyRefusalSettled()) {
    text = lead() + ' ' + QString::fromStdString(platform::accessHint());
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
