// The "Virtual controller" panel of the demo: a person with a controller, as buttons.
#pragma once

#include <QWidget>

#include "platform/emulated/virtual_controller.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

class ControllerPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ControllerPanel(emulated::VirtualController& controller, QWidget* parent = nullptr);

 private:
  void applySettings();  // before every plug-in: the boot loader the next run will meet
  void refresh();

  emulated::VirtualController& controller_;
  QComboBox* version_ = nullptr;
  QComboBox* identification_ = nullptr;
  QSpinBox* latency_ = nullptr;
  QCheckBox* dropReply_ = nullptr;
  QCheckBox* corruptChecksum_ = nullptr;
  QComboBox* afterRun_ = nullptr;
  QLabel* status_ = nullptr;
  bool otherDevicePlugged_ = false;
};
