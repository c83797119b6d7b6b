// The notice line at the top of the window: what keeps the controller out of reach, in words.
//
// Without it a controller whose hidraw node is root's alone looks exactly like no controller:
// the window shows the Plug-in screen, and the user replugs it again and again. The notice
// sits at the top of the window, clear of every banner and of the Update button. The form
// decides what it says.
#pragma once

#include <QLabel>

#include "form/updater_form.h"

class AccessNotice : public QLabel, public form::NoticeLine {
  Q_OBJECT

 public:
  explicit AccessNotice(QWidget* window);

  void show(const std::string& text) override;
  void hide() override { QLabel::hide(); }

  static QString lead();  // the first sentence of the no-access notice
  static constexpr int kSettleMs = form::kNoticeSettleMs;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void becomeSelectable();
};
