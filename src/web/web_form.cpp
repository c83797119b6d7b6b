// The updater's window in a page: the form over parts that hand what they show to the page
// (Module.quellpadView), and the one event loop of the module.
//
// The loop waits for the module's event queue (webhid_pre.js) and hands each event to the
// form's handler: device notices through PeekDeviceChangeMessage, as the Windows window takes
// them, the form's timer ticks and the page's clicks. A run's waits let the queue through as
// well (letMessagesThrough), so nothing ever calls into the module while it awaits.
//
// The firmware texts come after the page's first frame (web/fetched_firmware.h). A click on
// Update before they are there waits for them, the button showing that it is busy, and the run
// starts when they have come, if the Ready screen still offers it; a file that was refused
// leaves Update disabled, and the notice line says that the firmware could not be loaded.
#include <emscripten.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "core/updater_state.h"
#include "form/updater_form.h"
#include "platform/platform.h"
#include "update/firmware_guard.h"
#include "web/fetched_firmware.h"
#include "web/page_texts.h"
#include "web/return_wait.h"

// clang-format off
EM_JS(void, web_show_picture, (int number, int visible), {
  const view = Module['quellpadView'];
  if (visible) view.pictures.add(number); else view.pictures.delete(number);
  view.changes++;
});
EM_JS(void, web_set_field, (const char* name, int value), {
  Module['quellpadView'][UTF8ToString(name)] = value;
  Module['quellpadView'].changes++;
});
EM_JS(void, web_set_text, (const char* name, const char* text), {
  Module['quellpadView'][UTF8ToString(name)] = text === 0 ? null : UTF8ToString(text);
  Module['quellpadView'].changes++;
});
EM_JS(void, web_set_timer, (int number, int milliseconds, int enabled), {
  Module['quellpadTimers'].set(number, milliseconds, enabled !== 0);
});
// The head event's kind (0 none, 1 device, 2 timer, 3 click, 4 close, 5 the firmware's
// outcome); a timer's number.
EM_JS(int, web_peek_event, (int* timer), {
  const head = Module['quellpadEvents'].peek();
  if (head === null) return 0;
  if (head.type === 'device') return 1;
  Module['quellpadEvents'].shift();
  if (head.type === 'timer') {
    Module['quellpadTimers'].taken(head.number);
    HEAP32[timer >> 2] = head.number;
    return 2;
  }
  return head.type === 'click' ? 3 : head.type === 'close' ? 4 : head.type === 'firmware' ? 5 : -1;
});
EM_ASYNC_JS(void, web_await_event, (), {
  if (Module['quellpadEvents'].peek() === null) await Module['quellpadEvents'].nextWake(Infinity);
});
// clang-format on

namespace {

struct WebPicture : form::Picture {
  int number = 0;
  bool shown = true;
  void setVisible(bool visible) override {
    shown = visible;
    web_show_picture(number, visible);
  }
  bool visible() const override { return shown; }
};

// A click on Update that waits for the firmware texts.
struct ClickWaiting {
  bool waiting = false;
  void set(bool on) {
    waiting = on;
    web_set_field("updateWaiting", on);
  }
};

// Update as the form sets it, but disabled for good once the firmware file was refused. A click
// waiting for the texts is given up when the form hides or disables the button (the Ready
// screen has gone): it was meant for that boot loader.
struct WebButton : form::Button {
  ClickWaiting* click = nullptr;
  bool shown = false;
  bool enabled = false;
  void setVisible(bool visible) override {
    shown = visible;
    if (!visible && click->waiting) click->set(false);
    web_set_field("updateShown", visible);
  }
  void setEnabled(bool on) override {
    enabled = on;
    if (!on && click->waiting) click->set(false);
    web_set_field("updateEnabled", on && web_firmware::arrival() != web_firmware::Arrival::Refused);
  }
  void takeFocus() override {}
  bool offered() const { return shown && enabled; }
};

struct WebProgressBar : form::ProgressBar {
  int value = 0;
  void setVisible(bool visible) override { web_set_field("progressShown", visible); }
  void setPosition(int position) override {
    value = position;
    web_set_field("progress", position);
  }
  int position() const override { return value; }
};

struct WebTimer : form::Timer {
  int number = 0;
  int milliseconds = 1000;
  bool on = false;
  void setInterval(int interval) override {
    milliseconds = interval;
    if (on) web_set_timer(number, milliseconds, 1);  // starts its period again
  }
  int interval() const override { return milliseconds; }
  void setEnabled(bool enabled) override {
    if (enabled == on) return;  // an enabled timer keeps its pace
    on = enabled;
    web_set_timer(number, milliseconds, enabled);
  }
  bool enabled() const override { return on; }
};

// The form's notice line, over which the firmware's refusal stands once it was refused:
// nothing else on the page can work then.
struct WebNotice : form::NoticeLine {
  std::string formText;
  bool formShows = false;
  void show(const std::string& text) override {
    formText = text;
    formShows = true;
    draw();
  }
  void hide() override {
    formShows = false;
    draw();
  }
  void draw() {
    if (web_firmware::arrival() == web_firmware::Arrival::Refused)
      web_set_text("notice", words::tr(web_firmware::kFirmwareNotLoadedNotice));
    else
      web_set_text("notice", formShows ? formText.c_str() : nullptr);
  }
};

class WebWindow : public form::Window {
 public:
  std::function<void()> deliver;
  void setCaption(const std::string& caption) override { web_set_text("caption", caption.c_str()); }
  void letMessagesThrough() override {
    if (deliver) deliver();
  }
  // The page asks nothing yet: a close during a run keeps updating.
  // The page asks in the browser's own words (beforeunload) while a run is going on.
  void askBeforeClosing() override {}
  void dismissCloseQuestion() override {}
  void showTestFirmwareRefusal() override { web_set_text("refusal", "test firmware"); }
  void firmwareWriting(bool writing) override { web_set_field("writing", writing); }
  HWND notificationTarget() override { return HWND{1}; }
};

constexpr int kTimerCount = 5;

}  // namespace

int main() {
  std::array<WebPicture, form::kPictureCount + 1> pictures;
  ClickWaiting clickWaiting;
  WebButton update;
  update.click = &clickWaiting;
  WebProgressBar progress;
  std::array<WebTimer, kTimerCount> timers;
  WebNotice notice;
  WebWindow window;
  form::Components parts;
  // Every picture starts shown, as a window's labels do: the form hides the ones a screen
  // does not have, and never touches the ground (picture 1), which stays under them all.
  for (int n = 1; n <= form::kPictureCount; ++n) {
    pictures[n].number = n;
    parts.images[n] = &pictures[n];
    web_show_picture(n, 1);
  }
  for (int i = 0; i < kTimerCount; ++i) timers[i].number = i + 1;
  parts.update = &update;
  parts.progressBar = &progress;
  parts.timer1 = &timers[0];
  parts.timer2 = &timers[1];
  parts.timer3 = &timers[2];
  parts.lookAgain = &timers[3];
  parts.noticeSettle = &timers[4];
  parts.notice = &notice;
  parts.window = &window;

  // The language first: the form's first notice is in it.
  web_page::publishPageTexts();
  form::UpdaterForm form(parts);
  bool closing = false;
  // After a run whose controller came back unseen: Timer3 waits for the user's pick.
  bool waitingForPick = false;
  const auto takeVerdict = [&] {
    if (state.deviceHandle != HANDLE{} &&
        web_page::lookAtReturn(state.updateOk, form.lastRun().target,
                               platform::interfaceAccess()) == web_page::ReturnLook::WaitForAPick) {
      waitingForPick = true;
      parts.timer3->setEnabled(false);
      parts.progressBar->setVisible(false);
    } else {
      waitingForPick = false;
      form.Timer3Timer();
    }
    web_set_field("waitingForPick", waitingForPick);
  };
  std::function<void()> runClick = [&] {
    form.Button3Click();
    // The record of the run the click started, for the page (and the tests).
    const UpdateResult& run = form.lastRun();
    web_set_field("lastRunOk", run.updateOk);
    web_set_text("lastRunStep", updateStepCode(run.failedStep));
  };
  // The firmware's outcome, as the page handed it over (page_firmware.cpp).
  const auto takeFirmware = [&] {
    const web_firmware::Arrival arrival = web_firmware::arrival();
    web_set_text("firmware", arrival == web_firmware::Arrival::Ready     ? "ready"
                             : arrival == web_firmware::Arrival::Refused ? "refused"
                                                                         : "waiting");
    notice.draw();
    update.setEnabled(update.enabled);  // disabled for good after a refusal
    if (!clickWaiting.waiting) return;
    clickWaiting.set(false);
    if (arrival == web_firmware::Arrival::Ready && update.offered()) runClick();
  };
  // Hands every event waiting now to its handler.
  window.deliver = [&] {
    for (;;) {
      int timer = 0;
      const int kind = web_peek_event(&timer);
      if (kind == 0) return;
      if (kind == 1) {
        DeviceChangeMessage change{};
        if (!PeekDeviceChangeMessage(&change)) continue;  // nobody registered for it
        TMessage message{change.message, change.event, reinterpret_cast<LPARAM>(&change.broadcast),
                         0};
        form.DeviceChange(message);
        if (waitingForPick) takeVerdict();
      } else if (kind == 2) {
        switch (timer) {
          case 1:
            form.Timer1Timer();
            break;
          case 2:
            form.Timer2Timer();
            break;
          case 3:
            takeVerdict();
            break;
          case 4:
            form.lookAgainTimer();
            break;
          case 5:
            form.noticeSettleTimer();
            break;
          default:
            break;
        }
      } else if (kind == 3) {
        // What became of the click, for the page (and the tests): "taken" by the form (which
        // may refuse it, as a test build does, at once: that needs no texts), "waits" for the
        // texts, "refused" after the firmware file was, "ignored" with no Update offered.
        // Nothing is sent before the texts are there; none will be after a refusal.
        const web_firmware::Arrival arrival = web_firmware::arrival();
        if (testFirmwareBlocked() || arrival == web_firmware::Arrival::Ready) {
          runClick();
          web_set_text("lastClick", "taken");
        } else if (arrival == web_firmware::Arrival::Refused) {
          web_set_text("lastClick", "refused");
        } else if (update.offered()) {
          clickWaiting.set(true);
          web_set_text("lastClick", "waits");
        } else {
          web_set_text("lastClick", "ignored");
        }
      } else if (kind == 4) {
        closing = form.closeRequested() || closing;
      } else if (kind == 5) {
        takeFirmware();
      }
    }
  };
  form.start();
  // Until now the page would draw every picture at once: it waits for this.
  web_set_field("started", 1);
  while (!closing && !form.closed()) {
    web_await_event();
    window.deliver();
  }
  return 0;
}
