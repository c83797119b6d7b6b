// The updater's one window.
//
// Its surface is a stack of 21 pictures (Image1..Image21, stacked by number), one Update
// button and a progress bar. It follows device arrivals and removals and always shows the
// screen that fits what is attached; the Update run itself lives in update/ and reaches the
// window only through UpdateView.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

#include "platform/platform.h"
#include "update/update_view.h"

class AccessNotice;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QTimer;

class TForm1 : public QWidget, public UpdateView {
  Q_OBJECT

 public:
  static constexpr int kPictureCount = 21;
  static constexpr int kClientWidth = 639;
  static constexpr int kClientHeight = 479;
  static constexpr int kProgressMaximum = 550;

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

  // ---- screens and presence ----
  void hideAllPictures();
  void hideAllBanners();
  bool isDevicePresent(std::int32_t vendorId, std::int32_t productId);
  void showReadyScreen();
  void showResetKeyScreen();
  void showPlugInScreen();
  void showPresenceScreen();
  void startStillFrame(int pictureNumber);
  void showResultScreen(bool success);

  // The window's handler of the device-change message.
  void DeviceChange(TMessage& message);
  // The close handler: unregisters, ends any boot-loader connection.
  void FormClose();
  // The hidden memo Memo1..Memo7 (nullptr for another number, and before the first frame).
  QPlainTextEdit* memo(int number) const;
  // The question a close during a run asks first (nullptr while none is open).
  QMessageBox* closeQuestion() const { return closeQuestion_; }

  // ---- UpdateView ----
  void setProgress(int position) override;
  int progress() const override;
  void setCaption(const std::string& caption) override;
  void processPendingMessages() override;
  void bootLoaderOpened() override;

 Q_SIGNALS:
  // Once, just after the window's first frame has gone to the screen: work that the first
  // screen does not need can wait for it instead of delaying it.
  void firstFramePainted();

 public Q_SLOTS:
  void Button3Click();
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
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
  void askBeforeClosing();
  void focusUpdateButton();
  void dismissCloseQuestion();

  std::array<QLabel*, kPictureCount + 1> images_{};  // [0] unused
  std::array<QPlainTextEdit*, 8> memos_{};           // Memo1..Memo7, hidden
  QSocketNotifier* deviceNotifier_ = nullptr;
  AccessNotice* accessNotice_ = nullptr;  // a device is there that this user may not open
  bool closed_ = false;
  QMessageBox* closeQuestion_ = nullptr;
  bool firstFrameQueued_ = false;
  bool closeConfirmed_ = false;
};

// What a close during a run asks.
inline constexpr const char* kCloseDuringRunQuestion =
    "An update is running. If you close now, the controller will not work until it is updated "
    "again. Close anyway?";

// Starts a timer unless it already runs: enabling a running timer does not restart it.
void enableTimer(QTimer* timer);
