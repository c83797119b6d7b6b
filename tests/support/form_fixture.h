// A window on the emulated bus, with a virtual pad and boot loader a test plugs in and out.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "core/updater_state.h"
#include "platform/emulated/emulated_bus.h"
#include "platform/emulated/virtual_controller.h"
#include "platform/platform_diagnostics.h"
#include "support/scripted_device.h"
#include "ui/main_form.h"

namespace testing_support {

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus().reset();
    resetUpdaterState();
  }
  void TearDown() override {
    if (form) form->close();
    form.reset();
    bus().reset();
  }
  static emulated::Bus& bus() { return emulated::Bus::instance(); }

  void start() {
    form = std::make_unique<TForm1>();
    settle();
  }

  // Lets the window take the device-change messages that are waiting.
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  int plugPad() { return pad = bus().attach(std::make_shared<ScriptedDevice>(0x054C, 0x05C4)); }
  int plugLoader() {
    return loader = bus().attach(std::make_shared<ScriptedDevice>(0x0416, 0xA316));
  }

  // Full-window pictures and banners that are not hidden (the form need not be on screen).
  std::set<int> visiblePictures() const {
    std::set<int> shown;
    for (int n = 1; n <= TForm1::kPictureCount; ++n)
      if (!form->image(n)->isHidden()) shown.insert(n);
    return shown;
  }
  bool updateOffered() const { return !form->Button3->isHidden() && form->Button3->isEnabled(); }
  bool handleOpen() const {
    return state.deviceHandle != HANDLE{} && state.deviceHandle != INVALID_HANDLE_VALUE;
  }

  std::unique_ptr<TForm1> form;
  int pad = 0;
  int loader = 0;
};

// A window and the virtual controller, which answers whole runs as the chip does.
class ControllerFormTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    controller = std::make_unique<emulated::VirtualController>(bus());
  }
  void TearDown() override {
    FormTest::TearDown();
    controller.reset();
  }

  // How many requests with this command the controller has been sent.
  std::size_t countRequests(std::uint32_t command) const {
    const auto& requests = controller->requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [command](const auto& r) { return r.packet[0] == command; }));
  }

  std::unique_ptr<emulated::VirtualController> controller;
};

}  // namespace testing_support
