// The updater's one window, made of Qt widgets.
//
// Its surface is a stack of 21 pictures (Image1..Image21, stacked by number), one Update
// button and a progress bar. What they show, and when, is the form's business
// (form/updater_form.h): this class builds the widgets, hands the form its parts, and passes
// it every tick, click, device-change message and close request.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "form/updater_form.h"
#include "platform/platform.h"

class AccessNotice;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QTimer;

class TForm1 : public QWidget, public form::Window {
  Q_OBJECT

 public:
  static constexpr int kPictureCount = form::kPictureCount;
  static constexpr int kClientWidth = form::kClientWidth;
  static constexpr int kClientHeight = form::kClientHeight;
  static constexpr int kProgressMaximum = form::kProgressMaximum;

  explicit TForm1(QWidget* owner = nullptr);
  ~TForm1() override;

  // ---- controls, named as on the form ----
  QLabel* image(int number) const;  // Image1..Image21
  QPushButton* Button1 = nullptr;   // "connect", hidden
  QPushButton* Button2 = nullptr;   // "disconnect", hidden
  QPushButton* Button3 = nullptr;   // "Update"
  QPushButton* Button4 = nullptr;   // "mode", hidden
  QProgressBar* ProgressBar1 = nullptr;
  QTimer* Timer1 = nullptr;  // animation, 200 ms
  QTimer* Timer2 = nullptr;  // back to a presence screen, 4 s after the result
  QTimer* Timer3 = nullptr;  // the result, 5 s after a run

  // The window's logic, which also is what the Update run sees of the window.
  form::UpdaterForm& logic() { return *form_; }

  // ---- screens and presence (the form's) ----
  void hideAllPictures() { form_->hideAllPictures(); }
  void hideAllBanners() { form_->hideAllBanners(); }
  bool isDevicePresent(std::int32_t vendorId, std::int32_t productId) {
    return form_->isDevicePresent(vendorId, productId);
  }
  void showReadyScreen() { form_->showReadyScreen(); }
  void showResetKeyScreen() { form_->showResetKeyScreen(); }
  void showPlugInScreen() { form_->showPlugInScreen(); }
  void showPresenceScreen() { form_->showPresenceScreen(); }
  void startStillFrame(int pictureNumber) { form_->startStillFrame(pictureNumber); }
  void showResultScreen(bool success) { form_->showResultScreen(success); }

  // The window's handler of the device-change message.
  void DeviceChange(TMessage& message) { form_->DeviceChange(message); }
  // The close handler: unregisters, ends any boot-loader connection.
  void FormClose() { form_->FormClose(); }
  // The hidden memo Memo1..Memo7 (nullptr for another number, and before the first frame).
  QPlainTextEdit* memo(int number) const;
  // The question a close during a run asks first (nullptr while none is open).
  QMessageBox* closeQuestion() const { return closeQuestion_; }

  // ---- form::Window ----
  void setCaption(const std::string& caption) override;
  void letMessagesThrough() override;
  void askBeforeClosing() override;
  void dismissCloseQuestion() override;
  void showTestFirmwareRefusal() override;
  HWND notificationTarget() override;

 Q_SIGNALS:
  // Once, just after the window's first frame has gone to the screen: work that the first
  // screen does not need can wait for it instead of delaying it.
  void firstFramePainted();

 public Q_SLOTS:
  void Button3Click() { form_->Button3Click(); }
  void Timer1Timer() { form_->Timer1Timer(); }
  void Timer2Timer() { form_->Timer2Timer(); }
  void Timer3Timer() { form_->Timer3Timer(); }
  // Closes the window as a confirmed close does, without asking, also in the middle of a run
  // (the process is asked to end: a logout, Ctrl-C).
  void closeWithoutAsking();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildControls();
  void buildMemos();
  void dispatchDeviceMessages();

  std::array<QLabel*, kPictureCount + 1> images_{};  // [0] unused
  std::array<QPlainTextEdit*, 8> memos_{};           // Memo1..Memo7, hidden
  QSocketNotifier* deviceNotifier_ = nullptr;
  AccessNotice* notice_ = nullptr;
  QMessageBox* closeQuestion_ = nullptr;
  bool firstFrameQueued_ = false;
  // The form's parts over the widgets above, and the form; declared last, so that the form
  // goes first and its parts after it.
  std::vector<std::unique_ptr<form::Picture>> pictureParts_;
  std::unique_ptr<form::Button> buttonPart_;
  std::unique_ptr<form::ProgressBar> progressBarPart_;
  std::array<std::unique_ptr<form::Timer>, 3> timerParts_;
  std::unique_ptr<form::UpdaterForm> form_;
};

using form::kCloseDuringRunQuestion;
