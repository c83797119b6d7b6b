// Device discovery over the real Linux backend: the same walk as on the emulated bus, against
// hidraw nodes faked by umockdev.
#include <gtest/gtest.h>

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "platform/platform_diagnostics.h"
#include "umockdev_hid.h"

namespace linux_backend_test {
namespace {

class OpenHidDeviceOnLinux : public testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& node : nodes_) umockdev_hid::Testbed::instance().removeHidraw(node);
    takeNotices();
    EXPECT_EQ(platform::liveObjects().deviceHandles, 0);
    EXPECT_EQ(platform::liveObjects().deviceInfoSets, 0);
  }

  std::string plug(std::uint16_t vendor, std::uint16_t product) {
    nodes_.push_back(umockdev_hid::Testbed::instance().addHidraw(
        vendor, product,
        [](const std::uint8_t*, std::size_t) { return std::vector<std::uint8_t>{}; }));
    takeNotices();
    return nodes_.back();
  }

  // The backend's udev monitor hears every node added or removed, and its socket holds ten
  // events: take them as they come.
  static void takeNotices() {
    DeviceChangeMessage message{};
    while (PeekDeviceChangeMessage(&message)) {
    }
  }

  // Which node a handle leads to: the one that receives the report written on it.
  std::string nodeOf(HANDLE handle) {
    std::vector<std::size_t> before;
    for (const std::string& node : nodes_)
      before.push_back(umockdev_hid::Testbed::instance().reportsWritten(node));
    std::uint8_t report[65] = {};
    DWORD written = 0;
    if (!WriteFile(handle, report, sizeof report, &written, nullptr)) return {};
    for (std::size_t i = 0; i < nodes_.size(); ++i)
      if (umockdev_hid::Testbed::instance().reportsWritten(nodes_[i]) != before[i])
        return nodes_[i];
    return {};
  }

  std::vector<std::string> nodes_;
};

TEST_F(OpenHidDeviceOnLinux, NoMatchGivesZeroAndLeavesNothingOpen) {
  plug(0x046D, 0xC52B);
  EXPECT_EQ(openHidDevice(kLoaderVendorId, kLoaderProductId), HANDLE{});
}

TEST_F(OpenHidDeviceOnLinux, TheLowerOfTwoMatchesWins) {
  plug(0x046D, 0xC52B);
  const std::string first = plug(0x0416, 0xA316);
  plug(0x0416, 0xA316);
  HANDLE handle = openHidDevice(kLoaderVendorId, kLoaderProductId);
  ASSERT_NE(handle, HANDLE{});
  EXPECT_EQ(platform::liveObjects().deviceHandles, 1);  // the others were closed again
  EXPECT_EQ(nodeOf(handle), first);
  HIDD_ATTRIBUTES attributes{};
  ASSERT_TRUE(HidD_GetAttributes(handle, &attributes));
  EXPECT_EQ(attributes.VendorID, 0x0416);
  EXPECT_EQ(attributes.ProductID, 0xA316);
  CloseHandle(handle);
}

// Two devices leaving at once (a hub unplugged): the walk opens the node that is going away,
// and while it asks that node for its attributes, the node leaves the list.
TEST_F(OpenHidDeviceOnLinux, ANodeThatGoesDuringTheWalkDoesNotHideTheNextOne) {
  const std::string going = plug(0x046D, 0xC52B);
  const std::string loader = plug(0x0416, 0xA316);
  umockdev_hid::Testbed::instance().vanishOnAttributesQuery(going);
  HANDLE handle = openHidDevice(kLoaderVendorId, kLoaderProductId);
  ASSERT_NE(handle, HANDLE{});
  EXPECT_EQ(nodeOf(handle), loader);
  // The failed attributes query closed what it had opened.
  EXPECT_EQ(umockdev_hid::Testbed::instance().descriptorsOpenOn(going), 0);
  CloseHandle(handle);
}

TEST_F(OpenHidDeviceOnLinux, TheControllerInNormalUseIsFoundBesideTheBootLoader) {
  plug(0x0416, 0xA316);
  const std::string pad = plug(0x054C, 0x05C4);
  HANDLE handle = openHidDevice(kPadVendorId, kPadProductId);
  ASSERT_NE(handle, HANDLE{});
  EXPECT_EQ(nodeOf(handle), pad);
  CloseHandle(handle);
}

}  // namespace
}  // namespace linux_backend_test
