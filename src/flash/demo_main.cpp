// quellpad-flash-demo: quellpad-flash over a virtual controller, for anyone without the
// hardware. The same program, linked with the emulated devices instead of hidraw; at start the
// virtual controller is plugged in with its update keys held and its reset key pressed, so
// that its boot loader is there for `status --probe` and `update`.
#include "flash/program.h"
#include "platform/emulated/emulated_bus.h"
#include "platform/emulated/virtual_controller.h"

int main(int argc, char* argv[]) {
  // Replies take real time, at about a real boot loader's pace, so the progress moves as it
  // would with a controller.
  emulated::Bus::instance().setClockMode(emulated::Bus::ClockMode::RealTime);
  emulated::VirtualController controller;
  controller.settings().latencyMs = 2;
  controller.plugInHoldingUpdateKeys();
  controller.pressResetKey();
  return flash::runProgram(argc, argv);
}
