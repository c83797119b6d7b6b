// The form's parts on Windows over the window's controls: what each call of the form becomes.
// The controls themselves are Win32's; what is checked here is the meaning the form relies on
// (components.h), above all the timers', where SetTimer's own meaning differs.
#include "win32/win32_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every call the parts make, in order, as text.
struct RecordingSurface : win32ui::ControlSurface {
  std::vector<std::string> calls;
  bool shown[22] = {};
  int position = 0;

  void setPictureVisible(int number, bool visible) override {
    shown[number] = visible;
    calls.push_back("picture " + std::to_string(number) + (visible ? " shown" : " hidden"));
  }
  bool pictureVisible(int number) const override { return shown[number]; }
  void setButtonVisible(bool visible) override {
    calls.push_back(visible ? "button shown" : "button hidden");
  }
  void setButtonEnabled(bool enabled) override {
    calls.push_back(enabled ? "button enabled" : "button disabled");
  }
  void focusButton() override { calls.push_back("button focused"); }
  void setProgressVisible(bool visible) override {
    calls.push_back(visible ? "bar shown" : "bar hidden");
  }
  void setProgressPosition(int value) override { position = value; }
  int progressPosition() const override { return position; }
  void startTimer(int timer, int milliseconds) override {
    calls.push_back("SetTimer " + std::to_string(timer) + " " + std::to_string(milliseconds));
  }
  void stopTimer(int timer) override { calls.push_back("KillTimer " + std::to_string(timer)); }
  void showNotice(const std::string& text) override { calls.push_back("notice " + text); }
  void hideNotice() override { calls.push_back("notice hidden"); }
  void announceScreen(const std::string& words) override { calls.push_back("say " + words); }
};

using Calls = std::vector<std::string>;

TEST(Win32Timer, EnablingAndIntervalsMapToSetTimerAndKillTimerAsTheFormExpects) {
  struct Step {
    const char* what;
    void (*act)(win32ui::Win32Timer&);
    Calls expected;  // the calls this step makes
  };
  const Step steps[] = {
      {"an interval while stopped starts nothing",
       [](win32ui::Win32Timer& t) { t.setInterval(200); },
       {}},
      {"enabling starts it at its interval",
       [](win32ui::Win32Timer& t) { t.setEnabled(true); },
       {"SetTimer 1 200"}},
      {"enabling a running timer leaves its pace alone",
       [](win32ui::Win32Timer& t) { t.setEnabled(true); },
       {}},
      {"a new interval while running starts its period again",
       [](win32ui::Win32Timer& t) { t.setInterval(500); },
       {"SetTimer 1 500"}},
      {"disabling stops it", [](win32ui::Win32Timer& t) { t.setEnabled(false); }, {"KillTimer 1"}},
      {"disabling a stopped timer does nothing",
       [](win32ui::Win32Timer& t) { t.setEnabled(false); },
       {}},
      {"enabling again uses the last interval",
       [](win32ui::Win32Timer& t) { t.setEnabled(true); },
       {"SetTimer 1 500"}},
  };
  RecordingSurface surface;
  win32ui::Win32Timer timer(surface, 1);
  EXPECT_FALSE(timer.enabled());
  for (const Step& step : steps) {
    surface.calls.clear();
    step.act(timer);
    EXPECT_EQ(surface.calls, step.expected) << step.what;
  }
  EXPECT_TRUE(timer.enabled());
  EXPECT_EQ(timer.interval(), 500);
}

TEST(Win32Parts, EachPartReachesItsOwnControl) {
  RecordingSurface surface;
  win32ui::Win32Picture image7(surface, 7), image15(surface, 15);
  win32ui::Win32Button button(surface);
  win32ui::Win32ProgressBar bar(surface);
  win32ui::Win32Notice notice(surface);
  image7.setVisible(true);
  image15.setVisible(false);
  button.setVisible(false);
  button.setEnabled(false);
  button.takeFocus();
  bar.setVisible(true);
  bar.setPosition(539);
  notice.show("busy");
  notice.hide();
  EXPECT_EQ(surface.calls,
            (Calls{"picture 7 shown", "picture 15 hidden", "button hidden", "button disabled",
                   "button focused", "bar shown", "notice busy", "notice hidden"}));
  EXPECT_TRUE(image7.visible());
  EXPECT_FALSE(image15.visible());
  EXPECT_EQ(bar.position(), 539);
}

// The pictures that mark a screen say its words as they come into sight, and only then: the
// words a screen reader hears, the same as the Linux window's.
TEST(Win32Picture, APictureThatMarksAScreenSaysItsWordsAsItComes) {
  struct Case {
    int picture;
    const char* words;  // nullptr: it marks no screen
  };
  const Case cases[] = {
      {2,
       "Plug in the controller: hold D-pad Right and L3 while you connect it with its USB "
       "cable."},
      {18, "Controller connected. Keep holding D-pad Right and L3 and press the reset key."},
      {14, "Ready to update firmware"},
      {15, "Updating... Do not remove the controller !"},
      {11, "Update succeeded: the controller is back with its new firmware."},
      {12, "Update failed."},
      {3, nullptr},  // the plug-in animation's later frames
      {6, nullptr},  // the Ready screen's picture, under its banner
      {7, nullptr},  // the Updating animation
      {10, nullptr},
      {13, nullptr},  // the banners the form never shows alone
      {16, nullptr},
  };
  for (const Case& c : cases) {
    const std::string picture = "picture " + std::to_string(c.picture);
    RecordingSurface surface;
    win32ui::Win32Picture image(surface, c.picture);
    image.setVisible(true);
    Calls expected{picture + " shown"};
    if (c.words != nullptr) expected.push_back(std::string("say ") + c.words);
    EXPECT_EQ(surface.calls, expected) << picture << " coming into sight";
    // Shown again while in sight (an animation's tick) or hidden: nothing is said.
    surface.calls.clear();
    image.setVisible(true);
    image.setVisible(false);
    EXPECT_EQ(surface.calls, (Calls{picture + " shown", picture + " hidden"})) << picture;
  }
}

}  // namespace
