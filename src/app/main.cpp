// The updater's entry point: the command line (--help, --version), then one window, the
// message loop, and a message box for anything that escapes it.
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <iostream>

#include "app/command_line.h"
#include "core/shutdown_signals.h"
#include "core/updater_state.h"
#include "ui/main_form.h"
#include "update/firmware_guard.h"

int main(int argc, char* argv[]) {
  if (const auto status = handleCommandLine(argc, argv, std::cout, std::cerr)) return *status;
  logTestFirmwareAtStart();
  try {
    QApplication application(argc, argv);
    QApplication::setApplicationName("quellpad-updater");
    QApplication::setApplicationDisplayName("Quellpad Updater");
    QApplication::setDesktopFileName("com.quellpad.Updater");
    try {
      TForm1 form;  // stores itself in state.Form1 first thing
      // A logout or Ctrl-C ends the updater as a confirmed close does: any connection ends
      // (with "run APROM" once connected), then the loop, with exit status 0.
      ShutdownSignals shutdownSignals;
      QObject::connect(&shutdownSignals, &ShutdownSignals::received, &form, [&form] {
        form.closeWithoutAsking();
        QApplication::quit();
      });
      form.show();
      QApplication::exec();
    } catch (const std::exception& error) {
      QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), error.what());
    } catch (...) {
      QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), QString());
    }
  } catch (...) {
    // Not even the application object could be built: there is nothing to show it with.
  }
  return 0;
}
