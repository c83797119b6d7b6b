// The updater's window, as logic: which screen fits what is attached, the three timers, the
// device-change handler, the Update click and the close.
//
// The window is a stack of 21 pictures (Image1..Image21, a higher number over a lower one), one
// Update button (Button3), a progress bar from 0 to 550 and three timers. This class decides
// what they show; the front end builds them from its toolkit (components.h), hands each tick,
// click, device-change message and close request to the handler of the same name here, and
// lets messages through when asked. Nothing here knows which toolkit or system it runs on.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "form/components.h"
#include "platform/platform.h"
#include "update/run_verdict.h"
#include "update/update_run.h"
#include "update/update_view.h"

#include "words/words.h"

namespace form {

inline constexpr int kPictureCount = 21;
inline constexpr int kClientWidth = 639;
inline constexpr int kClientHeight = 479;
inline constexpr int kProgressMaximum = 550;
inline constexpr int kFrameIntervalMs = 200;    // Timer1: the animation
inline constexpr int kBackToPresenceMs = 4000;  // Timer2: from the result to a presence screen
inline constexpr int kResultAfterRunMs = int(::kResultAfterRunMs);  // Timer3: the result
inline constexpr int kLookAgainMs = 500;  // for a boot loader another program has
// udev opens a new node to the user a moment after it appears: a node refused to this user is
// held against them once it has stayed refused this long.
inline constexpr int kNoticeSettleMs = 1000;

// What a close during a run asks, and its two answers.
inline constexpr const char* kCloseDuringRunQuestion = WORDS_MARK(
    "An update is running. If you close now, the controller will not work until it is updated "
    "again. Close anyway?");
inline constexpr const char* kKeepUpdating = WORDS_MARK("Keep updating");
inline constexpr const char* kCloseAnyway = WORDS_MARK("Close anyway");

// The first sentence of the notice shown while a controller is there that this user may not
// open.
inline constexpr const char* kNoAccessLead =
    WORDS_MARK("The controller is connected, but this user may not open it.");
// The whole notice while another program has the boot loader: it is there and may be opened,
// but not used now.
inline constexpr const char* kClaimedElsewhereNotice = WORDS_MARK(
    "The boot loader is busy: another updater is using the controller. This window offers the "
    "update as soon as it is free.");

// The parts of the window, made by the front end; they must outlive the form.
struct Components {
  std::array<Picture*, kPictureCount + 1> images{};  // [1]..[21]; [0] unused
  Button* update = nullptr;                          // Button3
  ProgressBar* progressBar = nullptr;                // ProgressBar1
  Timer* timer1 = nullptr;                           // the animation
  Timer* timer2 = nullptr;                           // back to a presence screen
  Timer* timer3 = nullptr;                           // the result
  Timer* lookAgain = nullptr;                        // looks for a boot loader another program had
  Timer* noticeSettle = nullptr;                     // a refused node has had its time to be opened
  NoticeLine* notice = nullptr;
  Window* window = nullptr;
};

class UpdaterForm : public UpdateView {
 public:
  // Sets the parts to the window's first state: every timer stopped at its interval, the
  // progress bar hidden, the caption the default one. Nothing is shown yet: see start().
  explicit UpdaterForm(const Components& parts);
  ~UpdaterForm() override;
  UpdaterForm(const UpdaterForm&) = delete;
  UpdaterForm& operator=(const UpdaterForm&) = delete;

  // Once the window exists: registers it for device-interface notices and shows the screen
  // that fits what is attached.
  void start();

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
  // Shows the notice that fits what is present now, or none.
  void refreshNotice();

  // ---- handlers ----
  void DeviceChange(TMessage& message);
  void Button3Click();
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  void lookAgainTimer();
  // The record of the last run the Update click started (an empty record before the first).
  const UpdateResult& lastRun() const { return lastRun_; }
  void noticeSettleTimer();

  // ---- closing ----
  // The user (or the system) asks to close the window. True: the window may close now, and
  // the close handler has run. False: a run is going on and the question has been asked
  // instead; the window stays.
  bool closeRequested();
  // Closes without asking, also during a run ("Close anyway", a logout, Ctrl-C): the next
  // closeRequested() answers true.
  void closeConfirmed();
  // The close handler: unregisters, ends any boot-loader connection. Once.
  void FormClose();
  // The user's session ends (a logout, a shutdown): the system may end this program as soon as
  // the handler returns, so a run's connection is ended before that (endConnectionAtOnce:
  // "run APROM" goes out now), and the window closes as on a confirmed close.
  void sessionEnding();
  bool closed() const { return closed_; }

  // ---- UpdateView ----
  void setProgress(int position) override;
  int progress() const override;
  void setCaption(const std::string& caption) override;
  void processPendingMessages() override;
  void bootLoaderOpened() override;
  void streamBegins(std::uint32_t imageSize) override;

 private:
  Picture& image(int number) const { return *parts_.images[number]; }
  // Opens and claims the boot loader for a connection (the Ready handle, the run); one that
  // another program has claimed counts as absent, and the notice says so.
  HANDLE openBootLoader();
  // Whether a node refused to this user has had its time to be opened; starts the settle timer
  // for those that have not.
  bool anyRefusalSettled();
  void enableUpdate(bool on);
  void closeDeviceHandle();

  Components parts_;
  UpdateResult lastRun_;
  bool closed_ = false;
  bool closeConfirmed_ = false;
  bool loaderClaimedElsewhere_ = false;
  // Refused nodes: those there at the first look count at once; a later one waits for the
  // settle timer, which it starts or, if running, the next period after it.
  bool firstLookDone_ = false;
  std::set<std::string> settledRefusals_;
  std::set<std::string> settlingRefusals_;  // this period's
  std::set<std::string> waitingRefusals_;   // seen during this period: the next one's
};

}  // namespace form
