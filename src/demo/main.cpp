// The updater's window over a virtual controller, for anyone without the hardware: the same
// window as the updater, linked with the emulated devices, plus a panel that plays the person
// holding the controller.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string_view>

#include "app/gui_start.h"
#include "demo/controller_panel.h"
#include "frontend/version_text.h"
#include "platform/emulated/emulated_bus.h"
#include "ui/main_form.h"

namespace {

constexpr const char* kHelp =
    "Usage: quellpad-demo [OPTION]\n"
    "The Quellpad Updater's window over a virtual controller, to try without the hardware:\n"
    "a second window plays the person holding the controller (plug in, hold the keys, press\n"
    "the reset key). Nothing reaches a real device.\n\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and the firmware this build carries, and exit\n"
    "Qt's own options (-platform, -style, ...) are passed to Qt.\n\n"
    "Exit status: 0 when the window was closed, 1 when there is no display to show it on.\n"
    "In a terminal, quellpad-flash-demo is the same over the terminal tool.\n";

}  // namespace

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (argument == "-V" || argument == "--version") {
      std::fputs(versionText("quellpad-demo").c_str(), stdout);
      return 0;
    }
  }
  auto guard = std::make_unique<GuiStartGuard>("quellpad-demo");  // no display: one line, 1
  QApplication application(argc, argv);
  guard.reset();
  QApplication::setApplicationName("quellpad-demo");
  // Replies take real time here, so the progress bar moves at a real device's pace.
  emulated::Bus::instance().setClockMode(emulated::Bus::ClockMode::RealTime);
  emulated::VirtualController controller;

  TForm1 form;
  form.show();
  ControllerPanel panel(controller);
  panel.move(form.frameGeometry().topRight() + QPoint(16, 0));
  panel.setAttribute(Qt::WA_QuitOnClose, false);  // closing the updater's window ends the demo
  panel.show();
  QApplication::exec();
  return 0;
}
