/*
 * Turns button clicks into calls on the virtual controller and shows its state as text. The
 * controls in the lower group do nothing when changed: a plug-in or reset click first copies them
 * into the controller through applySettings(), then performs its action, then calls refresh(). A
 * 250 ms timer also calls refresh(), since the controller's mode and request count can change
 * without a click here.
 */
#include "demo/controller_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

using emulated::VirtualController;

namespace {

// A continuation packet well inside the stream, so the fault shows on the progress bar.
constexpr std::uint32_t kFaultyPacketOrdinal = 300;

}  // namespace

// The panel keeps a reference to the controller, and its timer and buttons use it for as long as
// the panel exists, so the controller must outlive the panel.
ControllerPanel::ControllerPanel(VirtualController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setWindowTitle("Virtual controller");
  auto* layout = new QVBoxLayout(this);

  auto* hands = new QGroupBox("What you do with the controller", this);
  auto* handsLayout = new QVBoxLayout(hands);
  auto addAction = [&](const QString& text, auto action) {
    auto* button = new QPushButton(text, hands);
    // The slot holds its own copy of the action, because addAction and its parameters are gone by
    // the time the button is clicked.
    connect(button, &QPushButton::clicked, this, [this, action] {
      action();
      refresh();
    });
    handsLayout->addWidget(button);
  };
  addAction("Plug in (normal use)", [this] {
    applySettings();
    controller_.plugIn();
  });
  addAction("Hold D-pad Right + L3 and plug in", [this] {
    applySettings();
    controller_.plugInHoldingUpdateKeys();
  });
  addAction("Press the reset key", [this] {
    applySettings();
    controller_.pressResetKey();
  });
  addAction("Unplug the controller", [this] { controller_.unplug(); });
  addAction("Plug in / unplug another USB device", [this] {
    // Not a HID device: its arrival announces nothing, its removal reaches every window.
    if (otherDevicePlugged_) emulated::Bus::instance().announceOtherRemoval();
    // The first click only sets the flag, the second announces a removal and clears it, the third
    // sets it again.
    otherDevicePlugged_ = !otherDevicePlugged_;
  });
  layout->addWidget(hands);

  auto* next = new QGroupBox("The boot loader of the next run", this);
  auto* form = new QFormLayout(next);
  version_ = new QComboBox(next);
  // The item data, not the text, is what applySettings() reads back, so the wording can change
  // freely but the data must keep its type.
  version_->addItem("new (0x23): reports the checksum itself", 0x23);
  version_->addItem("old (0x22): flash size + read checksum", 0x22);
  form->addRow("Boot loader", version_);
  identification_ = new QComboBox(next);
  for (char variant : {'0', '1', '2', '3'}) {
    const auto text = VirtualController::identificationForVariant(variant);
    identification_->addItem(QString("variant %1 (%2)")
                                 .arg(variant)
                                 .arg(QString::fromLatin1(text.data(), int(text.size()))),
                             QChar(variant));
  }
  identification_->addItem("an unknown controller (QLW38479…)", QChar('9'));
  form->addRow("Identification", identification_);
  latency_ = new QSpinBox(next);
  // The lower bound of 0 matters: applySettings() casts the value to an unsigned number, where -1
  // would become a huge latency.
  latency_->setRange(0, 50);
  latency_->setValue(2);
  latency_->setSuffix(" ms per reply");
  form->addRow("Reply latency", latency_);
  dropReply_ = new QCheckBox("drop one reply (the run fails)", next);
  corruptChecksum_ = new QCheckBox("corrupt one reply's checksum (one resend)", next);
  form->addRow("Faults", dropReply_);
  form->addRow("", corruptChecksum_);
  afterRun_ = new QComboBox(next);
  afterRun_->addItem("comes back in normal use", int(VirtualController::AfterRun::ComesBack));
  afterRun_->addItem("stays in its boot loader", int(VirtualController::AfterRun::StaysInLoader));
  afterRun_->addItem("never comes back", int(VirtualController::AfterRun::NeverReturns));
  form->addRow("After the update", afterRun_);
  layout->addWidget(next);

  status_ = new QLabel(this);
  layout->addWidget(status_);
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, &ControllerPanel::refresh);
  poll->start(250);
  // Fills the label now; otherwise it would stay empty until the timer first fires.
  refresh();
}

void ControllerPanel::applySettings() {
  VirtualController::LoaderSettings& settings = controller_.settings();
  settings.version = static_cast<std::uint8_t>(version_->currentData().toInt());
  const char variant = identification_->currentData().toChar().toLatin1();
  settings.identification = VirtualController::identificationForVariant(variant);
  settings.latencyMs = static_cast<std::uint32_t>(latency_->value());
  settings.afterRun = static_cast<VirtualController::AfterRun>(afterRun_->currentData().toInt());
  // Faults of an earlier click go first, so a box unticked since then leaves none behind and a box
  // still ticked does not add a second.
  controller_.clearFaults();
  controller_.clearRequests();  // fault ordinals count from here: this plug-in's requests
  // Both faults get the same ordinal, so with both boxes ticked they are injected for the same
  // packet, the missing reply first.
  auto inject = [this](VirtualController::FaultKind kind) {
    VirtualController::Fault fault{};
    fault.kind = kind;
    fault.ordinal = kFaultyPacketOrdinal;
    controller_.injectFault(fault);
  };
  if (dropReply_->isChecked()) inject(VirtualController::FaultKind::NoReply);
  if (corruptChecksum_->isChecked()) inject(VirtualController::FaultKind::WrongChecksum);
}

void ControllerPanel::refresh() {
  QString mode;
  switch (controller_.mode()) {
    case VirtualController::Mode::Absent:
      mode = "unplugged";
      break;
    case VirtualController::Mode::Normal:
      mode = "plugged in, normal use (054C:05C4)";
      break;
    case VirtualController::Mode::BootLoader:
      mode = "in its boot loader (0416:A316)";
      break;
  }
  // The request count starts over at each plug-in or reset click, because applySettings() clears
  // the list; unplugging keeps it.
  status_->setText(QString("Controller: %1\nRequests the boot loader took: %2")
                       .arg(mode)
                       .arg(controller_.requests().size()));
}
