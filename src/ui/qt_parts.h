// The window's parts (form/components.h) made of Qt widgets.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "form/components.h"

class TForm1;

class QtPicture : public form::Picture {
 public:
  explicit QtPicture(QLabel* label) : label_(label) {}
  void setVisible(bool visible) override { label_->setVisible(visible); }
  bool visible() const override { return label_->isVisible(); }

 private:
  QLabel* label_;
};

class QtButton : public form::Button {
 public:
  explicit QtButton(QPushButton* button) : button_(button) {}
  void setVisible(bool visible) override { button_->setVisible(visible); }
  void setEnabled(bool enabled) override { button_->setEnabled(enabled); }
  // As Enter's button (auto-default) it is drawn with a highlighted frame while it has the
  // focus, so the focus shows too.
  void takeFocus() override { button_->setFocus(Qt::OtherFocusReason); }

 private:
  QPushButton* button_;
};

class QtProgressBar : public form::ProgressBar {
 public:
  explicit QtProgressBar(QProgressBar* bar) : bar_(bar) {}
  void setVisible(bool visible) override { bar_->setVisible(visible); }
  // QProgressBar::setValue paints at once whenever the bar grows by a pixel, and a run sets
  // the position just after a reply, when the next request is due. The paint is left for the
  // next time messages are let through, which is while the device works on that request.
  void setPosition(int position) override {
    if (position == bar_->value()) return;
    bar_->setUpdatesEnabled(false);
    bar_->setValue(position);
    bar_->setUpdatesEnabled(true);  // schedules the paint
  }
  int position() const override { return bar_->value(); }

 private:
  QProgressBar* bar_;
};

class QtTimer : public form::Timer {
 public:
  explicit QtTimer(QTimer* timer) : timer_(timer) {}
  void setInterval(int milliseconds) override { timer_->setInterval(milliseconds); }
  int interval() const override { return timer_->interval(); }
  // QTimer::start() restarts a running timer; enabling one must not.
  void setEnabled(bool enabled) override {
    if (!enabled)
      timer_->stop();
    else if (!timer_->isActive())
      timer_->start();
  }
  bool enabled() const override { return timer_->isActive(); }

 private:
  QTimer* timer_;
};
