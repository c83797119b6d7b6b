// Which present interfaces this user may open, and the hint that tells how to gain access.
#include <gtest/gtest.h>

#include "platform/common/access_hint.h"
#include "platform/emulated/emulated_bus.h"
#include "platform/platform.h"
#include "platform/platform_diagnostics.h"
#include "support/scripted_device.h"

namespace {

using platform::Access;
using testing_support::ScriptedDevice;

// Plugs scripted devices into the emulated bus, some openable and some refused, and checks what
// the platform layer reports about access to them; the later tests check the hint text for gaining
// that access. The bus is a single shared instance, so the fixture resets it on both sides of each
// test. The hint cases pass fixed settings to accessHintFor and compare whole strings, while the
// last test takes the setting found on the running machine and accepts either outcome.
class DeviceAccess : public ::testing::Test {
 protected:
  void SetUp() override { bus().reset(); }
  void TearDown() override { bus().reset(); }
  static emulated::Bus& bus() { return emulated::Bus::instance(); }
  // Returns the id by which the bus knows the device, needed later for setOpenable. With openable
  // false the interface is still listed, but opening it fails with ERROR_ACCESS_DENIED.
  static int plug(std::uint16_t vendor, std::uint16_t product, const char* path, bool openable) {
    return bus().attach(std::make_shared<ScriptedDevice>(vendor, product), {path, openable});
  }
};

TEST_F(DeviceAccess, ListsEveryInterfaceWithItsIdsAndAccessWithoutOpeningIt) {
  plug(0x0416, 0xA316, "/dev/hidraw1", false);
  plug(0x046D, 0xC077, "/dev/hidraw2", true);

  const std::vector<platform::InterfaceAccess> list = platform::interfaceAccess();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, "/dev/hidraw1");
  EXPECT_EQ(list[0].vendorId, 0x0416);
  EXPECT_EQ(list[0].productId, 0xA316);
  EXPECT_EQ(list[0].access, Access::Denied);
  EXPECT_EQ(list[1].path, "/dev/hidraw2");
  EXPECT_EQ(list[1].access, Access::Granted);
  // The sum is 0 only if neither path was opened, so access was found out without a handle, even
  // for the interface that would have allowed one.
  EXPECT_EQ(bus().openCount("/dev/hidraw1") + bus().openCount("/dev/hidraw2"), 0);
  EXPECT_EQ(platform::liveObjects().deviceHandles, 0);
}

TEST_F(DeviceAccess, NamesOnlyTheRefusedInterfacesOfTheAskedIds) {
  // Two interfaces share the same ids and differ only in access, so the first query must return
  // hidraw2 alone. The refused hidraw3 has other ids and must not slip into that result.
  plug(0x0416, 0xA316, "/dev/hidraw1", true);
  plug(0x0416, 0xA316, "/dev/hidraw2", false);
  plug(0x054C, 0x05C4, "/dev/hidraw3", false);

  EXPECT_EQ(platform::interfacesWithoutAccess(0x0416, 0xA316),
            std::vector<std::string>{"/dev/hidraw2"});
  EXPECT_EQ(platform::interfacesWithoutAccess(0x054C, 0x05C4),
            std::vector<std::string>{"/dev/hidraw3"});
  // The vendor matches but the product does not; both ids have to match, and a product of 0 is no
  // wildcard.
  EXPECT_TRUE(platform::interfacesWithoutAccess(0x054C, 0x0000).empty());
}

TEST_F(DeviceAccess, GrantingAccessAnnouncesTheInterfaceAgainAndLetsItOpen) {
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = kDeviceInterfaceBroadcastSize;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HidD_GetHidGuid(&filter.dbcc_classguid);
  // Registering comes before plugging in, because interface arrivals reach only registered
  // windows.
  HDEVNOTIFY registration = RegisterDeviceNotificationA(HWND{7}, &filter, 0);
  const int loader = plug(0x0416, 0xA316, "/dev/hidraw1", false);
  DeviceChangeMessage message{};
  // Empties the queue of the arrival caused by plugging in. Without this, the message checked at
  // the end could be that first arrival and would prove nothing about setOpenable.
  while (PeekDeviceChangeMessage(&message)) {
  }
  ASSERT_EQ(CreateFileA("/dev/hidraw1", GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, HANDLE{}),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // The device stays attached; only its access changes. That alone must clear it from the refused
  // list, let the same open call succeed and queue a new arrival, so a program waiting for
  // arrivals can try again.
  bus().setOpenable(loader, true);

  EXPECT_TRUE(platform::interfacesWithoutAccess(0x0416, 0xA316).empty());
  HANDLE handle = CreateFileA("/dev/hidraw1", GENERIC_READ | GENERIC_WRITE, 3, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, HANDLE{});
  EXPECT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  ASSERT_TRUE(PeekDeviceChangeMessage(&message));
  EXPECT_EQ(message.event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(message.broadcast.dbcc_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
  UnregisterDeviceNotification(registration);
}

// One rule setting, made of the installed flag and the path of the tree's rule file, with the
// complete hint expected for it.
struct HintCase {
  const char* name;
  platform::RuleSetting setting;
  const char* expected;
};

class AccessHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(AccessHint, FitsWhereTheProgramRunsFrom) {
  EXPECT_EQ(platform::accessHintFor(GetParam().setting), GetParam().expected);
}

// The installed flag decides first: when it is true the rule path is ignored and only the trigger
// command remains. Otherwise a path gives a full install command, and an empty path gives
// instructions to copy the file by hand. A path with spaces or quotes is wrapped in single quotes,
// and each quote inside it is written as '\'' (close, escaped quote, reopen), so the shell sees
// one argument.
INSTANTIATE_TEST_SUITE_P(
    Settings, AccessHint,
    ::testing::Values(
        // Installed (the package's rule): nothing to copy, only to apply.
        HintCase{"Installed",
                 {true, "/src/q/packaging/70-quellpad.rules"},
                 "Plug the controller in again, or run: sudo udevadm trigger "
                 "--subsystem-match=hidraw --action=change"},
        HintCase{"FromTheTree",
                 {false, "/src/q/packaging/70-quellpad.rules"},
                 "Install the udev rule: sudo install -m 644 /src/q/packaging/70-quellpad.rules "
                 "/etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger "
                 "--subsystem-match=hidraw --action=change"},
        HintCase{"FromATreeWhosePathNeedsQuoting",
                 {false, "/home/ann/my 'q'/packaging/70-quellpad.rules"},
                 "Install the udev rule: sudo install -m 644 "
                 "'/home/ann/my '\\''q'\\''/packaging/70-quellpad.rules' "
                 "/etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger "
                 "--subsystem-match=hidraw --action=change"},
        HintCase{"NeitherInstalledNorATree",
                 {false, ""},
                 "Install the udev rule: copy 70-quellpad.rules from the Quellpad package or "
                 "source to /etc/udev/rules.d/, then run: sudo udevadm control --reload && "
                 "sudo udevadm trigger --subsystem-match=hidraw --action=change"}),
    [](const ::testing::TestParamInfo<HintCase>& info) { return std::string(info.param.name); });

TEST(AccessHintOnThisMachine, NamesTheTreesRuleFileUnlessARuleIsInstalled) {
  const platform::RuleSetting setting = platform::findRuleSetting();
  // This test program was built from a tree that holds the rule.
  EXPECT_NE(setting.treeRuleFile.find("/packaging/70-quellpad.rules"), std::string::npos);
  const std::string hint = platform::accessHint();
  // The tree's path is shell-quoted in the hint where it needs to be; its end never does.
  const bool namesTheTreesRule = hint.find("sudo install -m 644") != std::string::npos &&
                                 hint.find("/packaging/70-quellpad.rules") != std::string::npos;
  // Checks both directions: the install command for the tree's file appears if no rule is
  // installed, and is absent if one is. The test therefore passes on machines of either kind.
  EXPECT_EQ(namesTheTreesRule, !setting.installed) << hint;
  // The trigger command belongs to every form of the hint, since a rule has to be applied to
  // devices already plugged in.
  EXPECT_NE(hint.find("udevadm trigger --subsystem-match=hidraw"), std::string::npos) << hint;
}

}  // namespace
