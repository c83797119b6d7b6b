#include "flash/device_watch.h"

#include <QSocketNotifier>

#include "core/updater_state.h"
#include "platform/platform.h"

namespace flash {
namespace {

// The messages are addressed to a window; a terminal has none. Any value other than 0 names
// the recipient: nothing is ever drawn to it.
constexpr HWND kTerminalRecipient{1};

}  // namespace

DeviceWatch::DeviceWatch() {
  state.notifyFilter = DEV_BROADCAST_DEVICEINTERFACE_A{};
  state.notifyFilter.dbcc_size = kDeviceInterfaceBroadcastSize;
  state.notifyFilter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HidD_GetHidGuid(&state.notifyFilter.dbcc_classguid);
  state.notifyHandle = RegisterDeviceNotificationA(kTerminalRecipient, &state.notifyFilter,
                                                   DEVICE_NOTIFY_WINDOW_HANDLE);
  // Taken as they come, also in the middle of a run: the platform's queue of notices (and
  // udev's socket behind it) must not fill up.
  // Without one (no udev monitor here) the waits still look again every so often.
  const int fd = DeviceChangeFd();
  if (fd < 0) return;
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &DeviceWatch::takeMessages);
}

DeviceWatch::~DeviceWatch() {
  UnregisterDeviceNotification(state.notifyHandle);
  state.notifyHandle = HDEVNOTIFY{};
}

void DeviceWatch::takeMessages() {
  DeviceChangeMessage message;
  while (PeekDeviceChangeMessage(&message)) {
    changed_ = true;
    removed_ = removed_ || message.event == DBT_DEVICEREMOVECOMPLETE;
  }
}

bool DeviceWatch::takeChange() {
  takeMessages();
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

bool DeviceWatch::takeRemoval() {
  takeMessages();
  const bool removed = removed_;
  removed_ = false;
  return removed;
}

}  // namespace flash
