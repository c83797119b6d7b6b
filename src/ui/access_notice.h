// The line that tells the user the controller is there but may not be opened by them.
//
// Without it a controller whose hidraw node is root's alone looks exactly like no controller:
// the window shows the Plug-in screen, and the user replugs it again and again. The notice
// sits at the top of the window, clear of every banner and of the Update button, and names
// the command that gives access.
//
// The same line tells, on every screen, that this build carries sample firmware and will not
// update a controller, while the firmware guard would refuse a run: the user learns it before
// holding any keys, not after. One notice shows at a time, and a notice about the device at
// hand wins: the user can act on it now, while the sample-firmware notice holds for the whole
// session (and the refused click says it again). So: no access first, then sample firmware.
#pragma once

#include <QLabel>

class AccessNotice : public QLabel {
  Q_OBJECT

 public:
  explicit AccessNotice(QWidget* window);

  // Shows the no-access notice while a boot loader or a controller in normal use is present
  // that this user may not open; else the sample-firmware notice while a run would be
  // refused; else hides. Cheap: asks the system, opens nothing.
  void refresh();

  static QString lead();  // the notice's first sentence
};
