// Fresh updater state and an empty emulated bus for every test; a boot loader that answers
// from a script.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "hid/report_exchange.h"
#include "platform/emulated/emulated_bus.h"
#include "platform/platform.h"
#include "support/scripted_device.h"

namespace testing_support {

class EmulatedBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus().reset();
    resetUpdaterState();
    initExchange();
  }
  void TearDown() override {
    if (state.deviceHandle != HANDLE{} && state.deviceHandle != INVALID_HANDLE_VALUE)
      CloseHandle(state.deviceHandle);
    CloseEventHandle(state.writeEvent);
    CloseEventHandle(state.readEvent);
    bus().reset();
  }
  static emulated::Bus& bus() { return emulated::Bus::instance(); }
};

// A boot loader that answers from a script, opened as the updater opens it.
class ScriptedLoaderTest : public EmulatedBusTest {
 protected:
  void plugLoader(ScriptedDevice::Script script) {
    device_ = std::make_shared<ScriptedDevice>(0x0416, 0xA316, std::move(script));
    interfaceId_ = bus().attach(device_);
    state.deviceHandle = openHidDevice(kLoaderVendorId, kLoaderProductId);
    ASSERT_NE(state.deviceHandle, HANDLE{});
  }
  // Builds a request the way every caller does: command, number, then advance the number.
  void buildRequest(std::uint32_t command, std::uint32_t number) {
    state.txReport.fill(0);
    state.currentCommand = command;
    state.txReport[1] = static_cast<std::uint8_t>(command);
    for (int i = 0; i < 4; ++i)
      state.txReport[5 + i] = static_cast<std::uint8_t>(number >> (8 * i));
    state.packetNumber = number + 1;
  }

  std::shared_ptr<ScriptedDevice> device_;
  int interfaceId_ = 0;
};

}  // namespace testing_support
