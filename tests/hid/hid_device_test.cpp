// Discovery walks every HID interface, opens each in turn and keeps only the first match.
#include "hid/hid_device.h"

#include <gtest/gtest.h>

#include "platform/platform_diagnostics.h"
#include "support/exchange_fixture.h"
#include "support/scripted_device.h"

namespace {

using testing_support::ScriptedDevice;

class OpenHidDeviceTest : public testing_support::EmulatedBusTest {
 protected:
  std::string plug(std::uint16_t vendor, std::uint16_t product, const std::string& path,
                   bool openable = true) {
    bus().attach(std::make_shared<ScriptedDevice>(vendor, product), {path, openable});
    return path;
  }
  void expectNothingAliveBut(int handles) {
    platform::LiveObjects live = platform::liveObjects();
    EXPECT_EQ(live.deviceHandles, handles);
    EXPECT_EQ(live.deviceInfoSets, 0);
    EXPECT_EQ(bus().openDevices(), handles);
  }
};

TEST_F(OpenHidDeviceTest, NoMatchReturnsZeroAndLeavesNothingOpen) {
  std::string other = plug(0x046D, 0xC52B, "/dev/emulated/a");
  EXPECT_EQ(openHidDevice(kLoaderVendorId, kLoaderProductId), HANDLE{});
  // The other vendor's interface was opened, compared and closed again.
  EXPECT_EQ(bus().openCount(other), 1);
  expectNothingAliveBut(0);
}

TEST_F(OpenHidDeviceTest, EmptyBusReturnsZero) {
  EXPECT_EQ(openHidDevice(kLoaderVendorId, kLoaderProductId), HANDLE{});
  expectNothingAliveBut(0);
}

TEST_F(OpenHidDeviceTest, TheLowerOfTwoMatchesWinsAndTheHigherIsNeverOpened) {
  std::string other = plug(0x046D, 0xC52B, "/dev/emulated/a");
  std::string first = plug(0x0416, 0xA316, "/dev/emulated/b");
  std::string second = plug(0x0416, 0xA316, "/dev/emulated/c");
  HANDLE handle = openHidDevice(kLoaderVendorId, kLoaderProductId);
  ASSERT_NE(handle, HANDLE{});
  EXPECT_EQ(bus().openCount(other), 1);
  EXPECT_EQ(bus().openCount(first), 1);
  EXPECT_EQ(bus().openCount(second), 0);
  expectNothingAliveBut(1);
  HIDD_ATTRIBUTES attributes{};
  ASSERT_TRUE(HidD_GetAttributes(handle, &attributes));
  EXPECT_EQ(attributes.VendorID, 0x0416);
  EXPECT_EQ(attributes.ProductID, 0xA316);
  CloseHandle(handle);
  expectNothingAliveBut(0);
}

TEST_F(OpenHidDeviceTest, AMatchThatCannotBeOpenedIsPassedOver) {
  plug(0x0416, 0xA316, "/dev/emulated/a", /*openable=*/false);
  EXPECT_EQ(openHidDevice(kLoaderVendorId, kLoaderProductId), HANDLE{});
  expectNothingAliveBut(0);

  std::string usable = plug(0x0416, 0xA316, "/dev/emulated/b");
  HANDLE handle = openHidDevice(kLoaderVendorId, kLoaderProductId);
  ASSERT_NE(handle, HANDLE{});
  EXPECT_EQ(bus().openCount(usable), 1);
  CloseHandle(handle);
}

TEST_F(OpenHidDeviceTest, IdsAreComparedInFull) {
  // Same vendor, other product; and the IDs swapped.
  plug(0x0416, 0x5020, "/dev/emulated/a");
  plug(0xA316, 0x0416, "/dev/emulated/b");
  EXPECT_EQ(openHidDevice(kLoaderVendorId, kLoaderProductId), HANDLE{});
  // A vendor ID wider than 16 bits can never match a 16-bit attribute.
  plug(0x0416, 0xA316, "/dev/emulated/c");
  EXPECT_EQ(openHidDevice(0x10416, kLoaderProductId), HANDLE{});
  expectNothingAliveBut(0);
}

TEST_F(OpenHidDeviceTest, FindsTheControllerInNormalUse) {
  plug(0x0416, 0xA316, "/dev/emulated/a");
  plug(0x054C, 0x05C4, "/dev/emulated/b");
  HANDLE handle = openHidDevice(kPadVendorId, kPadProductId);
  ASSERT_NE(handle, HANDLE{});
  HIDD_ATTRIBUTES attributes{};
  ASSERT_TRUE(HidD_GetAttributes(handle, &attributes));
  EXPECT_EQ(attributes.ProductID, 0x05C4);
  CloseHandle(handle);
}

}  // namespace
