// Following arrivals and removals without a window: the terminal registers for the same
// device-change messages as the window and takes them as they come, so that it knows when to
// look again for what is attached.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace flash {

class DeviceWatch : public QObject {
 public:
  DeviceWatch();
  ~DeviceWatch() override;

  // True when a device-change message has come since the last call.
  bool takeChange();
  // True when a removal has come since the last call (also when the device came back since).
  bool takeRemoval();

 private:
  void takeMessages();

  QSocketNotifier* notifier_ = nullptr;
  bool changed_ = false;
  bool removed_ = false;
};

}  // namespace flash
