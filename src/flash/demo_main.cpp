// quellpad-flash-demo: quellpad-flash over virtual controllers, for anyone without the
// hardware. The same program, linked with the emulated devices instead of hidraw; at start each
// virtual controller is plugged in with its update keys held and its reset key pressed, so that
// its boot loader is there for `status --probe` and `update`. QUELLPAD_DEMO_CONTROLLERS (1 to
// 8, default 1) says how many, to try `update --parallel`, whose workers are forked over copies
// of the virtual bus, as the controllers live inside this process.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "flash/fork_worker_launcher.h"
#include "flash/program.h"
#include "platform/emulated/emulated_bus.h"
#include "platform/emulated/virtual_controller.h"

namespace {

int controllerCount() {
  const char* text = std::getenv("QUELLPAD_DEMO_CONTROLLERS");
  if (text == nullptr) return 1;
  char* end = nullptr;
  const long count = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && count >= 1 && count <= 8 ? int(count) : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Replies take real time, at about a real boot loader's pace, so the progress moves as it
  // would with a controller.
  emulated::Bus::instance().setClockMode(emulated::Bus::ClockMode::RealTime);
  std::vector<std::unique_ptr<emulated::VirtualController>> controllers;
  for (int i = 0; i < controllerCount(); ++i) {
    auto& controller = controllers.emplace_back(std::make_unique<emulated::VirtualController>());
    controller->settings().latencyMs = 2;
    controller->plugInHoldingUpdateKeys();
    controller->pressResetKey();
  }
  return flash::runProgram(argc, argv, [](bool verbose, const std::string&) {
    return std::make_unique<flash::ForkWorkerLauncher>(flash::ForkWorkerLauncher::AtChildEnd{},
                                                       verbose);
  });
}
