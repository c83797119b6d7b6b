// The updater's command line. The window takes no arguments; --help and --version answer
// before any window exists (so they need no display), and anything else that is not one of
// Qt's own options is refused with exit status 2.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

// Reads the arguments (argv[0] is the program). Nothing when the window should start;
// otherwise what was asked has been written to `out` (or the complaint to `err`) and the
// process should end with the returned status.
std::optional<int> handleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err);

// The --version text: the program's version and, per variant, the firmware it carries.
std::string versionText();
