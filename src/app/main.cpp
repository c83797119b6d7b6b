// The updater's entry point: the command line (--help, --version), then one window, the
// message loop, and a message box for anything that escapes it.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "app/app_identity.h"
#include "app/command_line.h"
#include "app/gui_start.h"
#include "app/single_instance.h"
#include "unix/shutdown_signals.h"
#include "core/updater_state.h"
#include "frontend/support_log.h"
#include "frontend/version_text.h"
#include "ui/main_form.h"
#include "ui/window_language.h"
#include "pictures_qt/pictures.h"
#include "update/firmware_guard.h"
#include "update/firmware_variants.h"
#include "words/words.h"

int main(int argc, char* argv[]) {
  // Chosen first, so that --help and a complaint about the line speak it too.
  words::useLanguage(windowLanguage(languageOnCommandLine(argc, argv)));
  setPicturesLanguage(std::string(words::language()));
  UpdaterOptions options;
  if (const auto status = handleCommandLine(argc, argv, std::cout, std::cerr, &options))
    return *status;
  // The version text heads a log file and only that: it reads every firmware carried, which
  // would otherwise delay every start.
  const SupportLog supportLog(
      options.log, options.log.file.empty() ? std::string() : versionText("quellpad-updater"));
  if (!supportLog.fileError().empty()) {
    std::fprintf(stderr, "quellpad-updater: %s\n", supportLog.fileError().c_str());
    return 2;
  }
  try {
    auto guard = std::make_unique<GuiStartGuard>();  // no display: one line and exit 1
    // The log goes to standard error: a reader of it that goes away (`| head`) must not kill
    // the updater in the middle of a run, with the boot loader half written.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    guard.reset();
    logTestFirmwareAtStart();
    if (carriesTestFirmware() && !options.quiet)
      std::fprintf(stderr, "quellpad-updater: %s\n", testFirmwareSentence().c_str());
    applyAppIdentity();
    SingleInstance instance(SingleInstance::runtimeFolder(), "quellpad-updater");
    if (instance.claim() == SingleInstance::Claim::AnotherRuns) {
      std::fprintf(stderr, "quellpad-updater: already running (process %lld); %s\n",
                   static_cast<long long>(instance.holder()),
                   instance.raiseDelivered() ? "its window was brought to the front."
                                             : "its window could not be asked to come forward.");
      return 0;
    }
    // Image1, the ground every first frame shows, decoded while the window is being built.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const PicturesDecodedAhead groundAhead({1},
                                           screen != nullptr ? screen->devicePixelRatio() : 1.0);
    try {
      TForm1 form;  // stores itself in state.Form1 first thing
      QObject::connect(&form, &TForm1::firstFramePainted, &applyAppIcon);
      // A logout or Ctrl-C ends the updater as a confirmed close does: any connection ends
      // (with "run APROM" once connected), then the loop, with exit status 0.
      ShutdownSignals shutdownSignals;
      QObject::connect(&shutdownSignals, &ShutdownSignals::received, &form, [&form] {
        form.closeWithoutAsking();
        QApplication::quit();
      });
      QObject::connect(&instance, &SingleInstance::raiseRequested, &form, [&form] {
        form.setWindowState((form.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        form.show();
        form.raise();
        form.activateWindow();
      });
      form.show();
      QApplication::exec();
    } catch (const std::exception& error) {
      QMessageBox::critical(nullptr, QString::fromUtf8(kAppDisplayName), error.what());
    } catch (...) {
      QMessageBox::critical(nullptr, QString::fromUtf8(kAppDisplayName), QString());
    }
  } catch (...) {
    // Not even the application object could be built: there is nothing to show it with.
  }
  return 0;
}
