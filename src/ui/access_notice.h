// The line that tells the user the controller is there but may not be opened by them.
//
// Without it a controller whose hidraw node is root's alone looks exactly like no controller:
// the window shows the Plug-in screen, and the user replugs it again and again. The notice
// sits at the top of the window, clear of every banner and of the Update button, and names
// the command that gives access.
#pragma once

#include <QDeadlineTimer>
#include <QLabel>
#include <QTimer>
#include <map>
#include <string>

class AccessNotice : public QLabel {
  Q_OBJECT

 public:
  explicit AccessNotice(QWidget* window);

  // Shows the notice while a boot loader or a controller in normal use is present that this
  // user may not open, and hides it otherwise. Cheap: asks the system, opens nothing. A node
  // that has just appeared is not yet held against the user: udev opens it to them a moment
  // after it appears, and the notice must not flash up in between. It counts once it has
  // stayed refused for kSettleMs (the notice looks again by itself then).
  void refresh();
  // Whether the window found the boot loader claimed by another program; while it is, the
  // notice says so instead (the boot loader is there and may be opened, but not used now).
  void setClaimedElsewhere(bool claimed) { claimedElsewhere_ = claimed; }

  static constexpr int kSettleMs = 1000;

  static QString lead();                  // the no-access notice's first sentence
  static QString claimedElsewhereText();  // the whole notice while another program has it

 private:
  // Whether a node refused to this user has stayed so for its settling time; arms the
  // timer for the next one to settle.
  bool anyRefusalSettled();

  bool claimedElsewhere_ = false;
  bool firstLookDone_ = false;
  std::map<std::string, QDeadlineTimer> refusedSince_;  // refused nodes: when each settles
  QTimer settleTimer_;
};
