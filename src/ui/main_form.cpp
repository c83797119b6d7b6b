#include "ui/main_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include "core/updater_state.h"
#include "hid/report_exchange.h"
#include "isp/isp_commands.h"
#include "update/connect_sequence.h"
#include "ui/picture_label.h"
#include "ui/access_notice.h"
#include "pictures_qt/pictures.h"
#include "ui/qt_parts.h"
#include "ui/screen_reader.h"
#include "form/screen_words.h"
#include "words/words.h"

namespace {

const QColor kCream(0xFF, 0xFB, 0xF0);

}  // namespace

TForm1::TForm1(QWidget* owner) : QWidget(owner) {
  buildControls();  // every picture visible, Update visible and enabled, timers stopped
  notice_ = new AccessNotice(this);

  form::Components parts;
  for (int number = 1; number <= kPictureCount; ++number) {
    pictureParts_.push_back(std::make_unique<QtPicture>(images_[number]));
    parts.images[number] = pictureParts_.back().get();
  }
  buttonPart_ = std::make_unique<QtButton>(Button3);
  progressBarPart_ = std::make_unique<QtProgressBar>(ProgressBar1);
  timerParts_ = {std::make_unique<QtTimer>(Timer1), std::make_unique<QtTimer>(Timer2),
                 std::make_unique<QtTimer>(Timer3), std::make_unique<QtTimer>(lookAgainTimer_),
                 std::make_unique<QtTimer>(noticeSettleTimer_)};
  parts.update = buttonPart_.get();
  parts.progressBar = progressBarPart_.get();
  parts.timer1 = timerParts_[0].get();
  parts.timer2 = timerParts_[1].get();
  parts.timer3 = timerParts_[2].get();
  parts.lookAgain = timerParts_[3].get();
  parts.noticeSettle = timerParts_[4].get();
  parts.notice = notice_;
  parts.window = this;
  form_ = std::make_unique<form::UpdaterForm>(parts);

  state.appDirectorySlash = QDir::currentPath().toStdString() + "/";
  deviceNotifier_ = new QSocketNotifier(DeviceChangeFd(), QSocketNotifier::Read, this);
  connect(deviceNotifier_, &QSocketNotifier::activated, this, &TForm1::dispatchDeviceMessages);
  screen_reader::followWindow(this, images_.data(), kPictureCount);
  form_->start();
}

TForm1::~TForm1() = default;

void TForm1::buildControls() {
  setObjectName("Form1");
  setWindowTitle(kDefaultCaption);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  QPalette background = palette();
  background.setColor(QPalette::Window, kCream);
  setPalette(background);
  setAutoFillBackground(true);
  QFont font("DejaVu Sans");
  font.setPointSize(8);
  setFont(font);

  // Created in number order: a later sibling is drawn over an earlier one. Each one draws its
  // picture when it is first shown.
  for (int number = 1; number <= kPictureCount; ++number) {
    const PictureDescription& description = pictureDescription(number);
    auto* label = new PictureLabel(number, this);
    label->setObjectName(QStringLiteral("Image%1").arg(number));
    label->setGeometry(description.geometry);
    if (number <= 12) label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(pictureAccessibleName(number, words::language()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    images_[number] = label;
  }

  auto makeButton = [this](const char* name, const char* caption, QRect geometry) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
  };
  Button1 = makeButton("Button1", "connect", {8, 392, 75, 25});
  Button2 = makeButton("Button2", "disconnect", {88, 392, 75, 25});
  Button4 = makeButton("Button4", "mode", {168, 392, 75, 25});
  for (QPushButton* hidden : {Button1, Button2, Button4}) hidden->hide();
  Button3 = makeButton("Button3", words::tr(form::kUpdateCaption), {8, 424, 75, 25});
  Button3->setAutoDefault(true);  // Enter presses it when it has the focus, as Space does
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(89, 361, 481, 17);
  ProgressBar1->setRange(0, kProgressMaximum);
  ProgressBar1->setTextVisible(false);

  // The memos (Memo1..Memo7) come after the first frame: see memos.cpp.

  auto makeTimer = [this](const char* name, int interval, void (TForm1::*handler)()) {
    auto* timer = new QTimer(this);
    timer->setObjectName(name);
    timer->setInterval(interval);
    connect(timer, &QTimer::timeout, this, handler);
    return timer;
  };
  Timer1 = makeTimer("Timer1", 200, &TForm1::Timer1Timer);
  Timer2 = makeTimer("Timer2", 4000, &TForm1::Timer2Timer);
  Timer3 = makeTimer("Timer3", 5000, &TForm1::Timer3Timer);
  lookAgainTimer_ = makeTimer("lookAgainTimer", form::kLookAgainMs, &TForm1::lookAgainTimer);
  noticeSettleTimer_ =
      makeTimer("noticeSettleTimer", form::kNoticeSettleMs, &TForm1::noticeSettleTimer);
}

QLabel* TForm1::image(int number) const {
  return number >= 1 && number <= kPictureCount ? images_[number] : nullptr;
}

void TForm1::dispatchDeviceMessages() {
  DeviceChangeMessage pending;
  while (PeekDeviceChangeMessage(&pending)) {
    TMessage message{pending.message, pending.event, reinterpret_cast<LPARAM>(&pending.broadcast),
                     0};
    if (message.Msg == WM_DEVICECHANGE) form_->DeviceChange(message);
  }
  // Every arrival, removal and access change comes this way.
  if (!form_->closed()) form_->refreshNotice();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (form_->closeRequested())
    event->accept();
  else
    event->ignore();  // the question is open; the run goes on
}

void TForm1::setCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

// While the run waits and while the device works on a packet: repaint, tick the timers,
// answer the window manager, take device-change messages and a close. User input is let
// through too, on purpose: held back, it would all fire after the run. During a run it has
// nothing to act on in this window (Update is hidden and disabled, the pictures take no
// input); what it may act on is the close question, which must work while the run waits.
void TForm1::letMessagesThrough() {
  QCoreApplication::processEvents();
}

HWND TForm1::notificationTarget() {
  return HWND{static_cast<std::uintptr_t>(winId())};
}
