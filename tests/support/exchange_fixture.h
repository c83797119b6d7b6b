// Fresh updater state and an empty emulated bus for every test.
#pragma once

#include <gtest/gtest.h>

#include "core/updater_state.h"
#include "hid/report_exchange.h"
#include "platform/emulated/emulated_bus.h"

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

}  // namespace testing_support
