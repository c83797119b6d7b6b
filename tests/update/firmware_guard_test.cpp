// The guard in front of every Update run: only a build that carries test firmware, on a
// backend that reaches real devices, without QUELLPAD_ALLOW_TEST_FIRMWARE=1, refuses.
#include "update/firmware_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"
#include "support/portable.h"

namespace {

struct GuardCase {
  const char* name;
  bool carriesTestFirmware;
  bool reachesRealDevices;
  const char* allowValue;  // nullptr: not set
  bool blocked;
};

void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << c.name;
}

class FirmwareGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(FirmwareGuard, RefusesOnlyTestFirmwareForRealDevicesWithoutTheVariable) {
  const GuardCase& c = GetParam();
  EXPECT_EQ(testFirmwareBlocked(c.carriesTestFirmware, c.reachesRealDevices, c.allowValue),
            c.blocked);
}

const GuardCase kCases[] = {
    {"TestFirmwareRealDevice", true, true, nullptr, true},
    {"TestFirmwareRealDeviceAllowed", true, true, "1", false},
    {"TestFirmwareRealDeviceEmpty", true, true, "", true},
    {"TestFirmwareRealDeviceZero", true, true, "0", true},
    {"TestFirmwareRealDeviceYes", true, true, "yes", true},
    {"TestFirmwareRealDeviceOneAndMore", true, true, "10", true},
    {"TestFirmwareVirtualDevice", true, false, nullptr, false},
    {"VendorFirmwareRealDevice", false, true, nullptr, false},
    {"VendorFirmwareRealDeviceZero", false, true, "0", false},
    {"VendorFirmwareVirtualDevice", false, false, nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareGuard, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// This program runs on the emulated backend: virtual devices, never refused, whatever the
// environment says.
TEST(FirmwareGuardInThisBuild, TheEmulatedBackendNeverRefuses) {
  EXPECT_FALSE(ReachesRealDevices());
  testing_support::unsetEnvironmentVariable(kAllowTestFirmwareVariable);
  EXPECT_FALSE(testFirmwareBlocked());
}

}  // namespace
