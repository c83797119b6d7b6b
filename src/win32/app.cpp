// quellpad-updater.exe: one window per user session, its message loop, and the log.
//
//   quellpad-updater [-v | --verbose] [--log FILE] [--language CODE]
//
// -v writes the device and ISP log to standard error (when there is one), --log FILE to FILE;
// --language CODE (or QUELLPAD_LANGUAGE) speaks CODE instead of the user's preferred UI
// languages; a second start brings the first window forward and exits 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/log.h"
#include "update/firmware_guard.h"
#include "win32/pictures_language.h"
#include "win32/single_instance.h"
#include "win32/support_log_file.h"
#include "win32/updater_window.h"
#include "win32/window_language.h"
#include "words/words.h"

namespace {

// The log's sink (platform/log) is set by the environment, read at its first line: what the
// command line asks for goes there first. False, with the reason, when the log file asked for
// cannot be written: the program then says so and ends, as on Linux.
bool applyLogRequest(int argc, char* argv[], std::string& error) {
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0 || std::strcmp(argv[i], "--verbose") == 0) {
      verbose = true;
    } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      const char* file = argv[++i];
      if (!win32ui::startSupportLog(file, error)) return false;
      _putenv_s("QUELLPAD_LOG_FILE", file);
      verbose = true;
    }
  }
  if (verbose) _putenv_s("QT_LOGGING_RULES", "quellpad.*.debug=true;quellpad.*.info=true");
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  // First, so that even the box saying the log could not be written speaks it.
  words::useLanguage(win32ui::windowLanguage(argc, argv));
  win32ui::setPicturesLanguage(words::language());
  if (std::string error; !applyLogRequest(argc, argv, error)) {
    win32ui::tellSupportLogFailure(error);
    return 2;
  }
  logInfo(lcDevice, "quellpad-updater %s (Windows) starting, speaking %s", QUELLPAD_VERSION,
          std::string(words::language()).c_str());
  logTestFirmwareAtStart();
  const win32ui::SessionInstance instance;
  if (instance.anotherRuns()) {
    const bool found = instance.bringFirstForward();
    logInfo(lcDevice, "already running; %s",
            found ? "its window was brought to the front" : "its window was not found");
    return 0;
  }
  try {
    win32ui::UpdaterWindow window;
    if (!window.open()) {
      logWarning(lcDevice, "the window could not be made");
      return 1;
    }
    return window.run();
  } catch (const std::exception& error) {
    logWarning(lcDevice, "stopped: %s", error.what());
  }
  return 1;
}
