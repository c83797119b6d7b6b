// The updater's window over a virtual controller, for anyone without the hardware: the same
// window as the updater, linked with the emulated devices, plus a panel that plays the person
// holding the controller.
#include <QApplication>

#include "demo/controller_panel.h"
#include "platform/emulated/emulated_bus.h"
#include "ui/main_form.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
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
