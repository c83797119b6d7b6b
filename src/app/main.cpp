// The updater's entry point: one window, the message loop, and a message box for anything
// that escapes it. The command line is not used.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "core/shutdown_signals.h"
#include "core/updater_state.h"
#include "ui/main_form.h"

int main(int argc, char* argv[]) {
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
