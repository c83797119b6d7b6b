// Arrivals and removals: the device-change messages the window gets, and the watcher under
// them.
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "platform/linux/hotplug_watcher.h"
#include "platform/linux/udev_hidraw.h"

namespace linux_backend_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr HWND kWindow = HWND{0x1234};

class LinuxBackendNotices : public LinuxBackend {
 protected:
  void SetUp() override {
    LinuxBackend::SetUp();
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = kDeviceInterfaceBroadcastSize;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = hidGuid();
    registration = RegisterDeviceNotificationA(kWindow, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(registration, HDEVNOTIFY{});
    ASSERT_GE(DeviceChangeFd(), 0);
    takeNotices();  // what earlier tests left
  }

  void afterDeviceChange() override {}  // the tests take the messages themselves

  void TearDown() override {
    UnregisterDeviceNotification(registration);
    LinuxBackend::TearDown();
  }

  // Collects messages until `count` have come or `timeoutMs` has passed, waiting with poll()
  // on the notification descriptor as the GUI does; then makes sure no more follow soon.
  std::vector<DeviceChangeMessage> messages(std::size_t count, int timeoutMs) {
    std::vector<DeviceChangeMessage> taken;
    const auto deadline = Clock::now() + milliseconds(timeoutMs);
    auto takeWaiting = [&] {
      DeviceChangeMessage message{};
      while (PeekDeviceChangeMessage(&message)) taken.push_back(message);
    };
    takeWaiting();
    while (taken.size() < count && Clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      pollfd entry{DeviceChangeFd(), POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(left.count()) + 1) > 0) takeWaiting();
    }
    pollfd entry{DeviceChangeFd(), POLLIN, 0};
    if (poll(&entry, 1, 100) > 0) takeWaiting();
    return taken;
  }

  HDEVNOTIFY registration{};
};

TEST_F(LinuxBackendNotices, HidDeviceArrivesAndGoesAsAnInterface) {
  const std::string node = plug(kLoaderVendor, kLoaderProduct);
  std::vector<DeviceChangeMessage> arrived = messages(1, 2000);
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].recipient, kWindow);
  EXPECT_EQ(arrived[0].message, WM_DEVICECHANGE);
  EXPECT_EQ(arrived[0].event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(arrived[0].broadcast.dbcc_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_EQ(arrived[0].broadcast.dbcc_size, kDeviceInterfaceBroadcastSize);
  EXPECT_TRUE(arrived[0].broadcast.dbcc_classguid == hidGuid());

  unplug(node);
  // One removal: the USB device's own removal after it is not told again.
  std::vector<DeviceChangeMessage> removed = messages(1, 2000);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(removed[0].broadcast.dbcc_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
}

TEST_F(LinuxBackendNotices, OtherUsbDeviceIsToldOnlyWhenItGoes) {
  const std::string usbDevice = bed.addUsbDevice(0x0781, 0x5567);  // a memory stick
  EXPECT_TRUE(messages(0, 0).empty());  // not within the 100 ms it waits for stragglers
  bed.removeUsbDevice(usbDevice);
  std::vector<DeviceChangeMessage> removed = messages(1, 2000);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(removed[0].broadcast.dbcc_devicetype, DBT_DEVTYP_OEM);
  EXPECT_EQ(removed[0].broadcast.dbcc_size, sizeof(DEV_BROADCAST_HDR));
}

// The watcher underneath, for what the messages do not show: which node a notice is about,
// and how a removal is matched with a node that was only ever enumerated.
std::vector<platform::DeviceNotice> takeFromWatcher(platform::hidraw::HotplugWatcher& watcher,
                                                    std::size_t count) {
  std::vector<platform::DeviceNotice> notices;
  const auto deadline = Clock::now() + milliseconds(2000);
  platform::DeviceNotice notice{};
  for (;;) {
    while (watcher.take(&notice)) notices.push_back(notice);
    if (notices.size() >= count || Clock::now() >= deadline) break;
    pollfd entry{watcher.fd(), POLLIN, 0};
    poll(&entry, 1, 50);
  }
  pollfd entry{watcher.fd(), POLLIN, 0};  // and nothing more soon after
  if (poll(&entry, 1, 100) > 0) {
    while (watcher.take(&notice)) notices.push_back(notice);
  }
  return notices;
}

TEST_F(LinuxBackend, WatcherNamesTheNodeAndMatchesRemovalsWithWhatItKnows) {
  using platform::DeviceNotice;
  using namespace platform::hidraw;
  UdevContext context(udev_new());
  ASSERT_TRUE(context);
  const std::string enumerated = plug(kLoaderVendor, kLoaderProduct);  // before it listens
  HotplugWatcher watcher(context.get());
  for (const HidrawNode& node : enumerateHidraw(context.get())) watcher.remember(node);
  ASSERT_GE(watcher.fd(), 0);  // it listens from here on

  const std::string arriving = plug(kPadVendor, kPadProduct);
  const std::vector<DeviceNotice> arrivals = takeFromWatcher(watcher, 1);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].kind, DeviceNotice::Kind::InterfaceArrival);
  EXPECT_EQ(arrivals[0].path, arriving);

  unplug(enumerated);
  unplug(arriving);
  // Each USB device's own removal follows its node's and is not told as another device's.
  const std::vector<DeviceNotice> removals = takeFromWatcher(watcher, 2);
  ASSERT_EQ(removals.size(), 2u);
  EXPECT_EQ(removals[0].kind, DeviceNotice::Kind::InterfaceRemoval);
  EXPECT_EQ(removals[0].path, enumerated);
  EXPECT_EQ(removals[1].kind, DeviceNotice::Kind::InterfaceRemoval);
  EXPECT_EQ(removals[1].path, arriving);
}

}  // namespace
}  // namespace linux_backend_test
