// The window's parts (form/components.h) over the Win32 window's controls (ControlSurface).
#pragma once

#include "form/components.h"
#include "form/screen_words.h"
#include "win32/native_window.h"
#include "words/words.h"

namespace win32ui {

// A picture that marks a screen says the screen's words as it comes into sight.
class Win32Picture : public form::Picture {
 public:
  Win32Picture(ControlSurface& surface, int number) : surface_(surface), number_(number) {}
  void setVisible(bool visible) override {
    const bool comes = visible && !surface_.pictureVisible(number_);
    surface_.setPictureVisible(number_, visible);
    const char* screenWords = form::screenWordsFor(number_);
    // Said in the chosen language: the screen reader reads to the same person the window does.
    if (comes && screenWords != nullptr) surface_.announceScreen(words::tr(screenWords));
  }
  bool visible() const override { return surface_.pictureVisible(number_); }

 private:
  ControlSurface& surface_;
  int number_;
};

class Win32Button : public form::Button {
 public:
  explicit Win32Button(ControlSurface& surface) : surface_(surface) {}
  void setVisible(bool visible) override { surface_.setButtonVisible(visible); }
  void setEnabled(bool enabled) override { surface_.setButtonEnabled(enabled); }
  void takeFocus() override { surface_.focusButton(); }

 private:
  ControlSurface& surface_;
};

class Win32ProgressBar : public form::ProgressBar {
 public:
  explicit Win32ProgressBar(ControlSurface& surface) : surface_(surface) {}
  void setVisible(bool visible) override { surface_.setProgressVisible(visible); }
  void setPosition(int position) override { surface_.setProgressPosition(position); }
  int position() const override { return surface_.progressPosition(); }

 private:
  ControlSurface& surface_;
};

// A window timer (SetTimer/KillTimer) by number. SetTimer on a running timer starts its period
// again, which is right for a new interval but not for enabling an enabled timer: that one is
// left alone.
class Win32Timer : public form::Timer {
 public:
  Win32Timer(ControlSurface& surface, int id) : surface_(surface), id_(id) {}
  void setInterval(int milliseconds) override {
    interval_ = milliseconds;
    if (enabled_) surface_.startTimer(id_, interval_);
  }
  int interval() const override { return interval_; }
  void setEnabled(bool enabled) override {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled)
      surface_.startTimer(id_, interval_);
    else
      surface_.stopTimer(id_);
  }
  bool enabled() const override { return enabled_; }
  int id() const { return id_; }

 private:
  ControlSurface& surface_;
  int id_;
  int interval_ = 0;
  bool enabled_ = false;
};

class Win32Notice : public form::NoticeLine {
 public:
  explicit Win32Notice(ControlSurface& surface) : surface_(surface) {}
  void show(const std::string& text) override { surface_.showNotice(text); }
  void hide() override { surface_.hideNotice(); }

 private:
  ControlSurface& surface_;
};

}  // namespace win32ui
