// The updater's command line. The window takes no arguments; --help and --version answer
// before any window exists (so they need no display); -v, -q and --log choose what is said on
// standard error and what goes to a log file, and --language what the window speaks, as in
// quellpad-flash. Anything else that is not
// one of Qt's own options is refused with exit status 2.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "frontend/support_log.h"

struct UpdaterOptions {
  SupportLogRequest log;  // -v/--verbose, --log FILE
  bool quiet = false;     // -q/--quiet: errors only on standard error
  std::string language;   // --language CODE: the window's language, over the system's
};

// The value of --language on the line, "" without one: read before the rest, so that the help
// and the complaints about the line come in that language.
std::string languageOnCommandLine(int argc, const char* const* argv);

// Reads the arguments (argv[0] is the program). Nothing when the window should start, with
// `options` (when given) filled in; otherwise what was asked has been written to `out` (or
// the complaint to `err`) and the process should end with the returned status.
std::optional<int> handleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, UpdaterOptions* options = nullptr);

// The --help text, which the manual page's options must match.
std::string updaterHelpText();
