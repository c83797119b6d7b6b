/*
 * Turns the program's arguments into either an exit status, with its text already written, or a
 * set of options for the caller. One pass runs left to right: the updater's own options are tried
 * first, then two tables of Qt's options, whose matches are stepped over and stay in argv for Qt.
 * An argument that fits neither ends the pass with status 2.
 */
#include "app/command_line.h"

#include <array>
#include <ostream>
#include <span>
#include <string_view>

#include "frontend/version_text.h"
#include "update/firmware_guard.h"

namespace {

constexpr std::string_view kProgram = "quellpad-updater";

// Qt's own options, which the application object takes off the command line after us (one or
// two leading dashes, as Qt accepts them): those that take the next argument as their value,
// and those that stand alone.
constexpr std::array<std::string_view, 12> kQtOptionsWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                      "sync"};

// N is deduced, so one lookup serves both tables; the match is exact and case-sensitive.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view candidate : names)
    if (candidate == name) return true;
  return false;
}

}  // namespace

// The exit statuses are written by hand: 2 comes from handleCommandLine and main's log check, 1
// from GuiStartGuard, so a change there must be repeated here.
std::string updaterHelpText() {
  std::string text;
  text += "Usage: quellpad-updater [OPTION]...\n";
  text += "Rewrites the firmware of a Quellpad controller over USB. Without an option the\n";
  text += "window opens and shows what to do.\n\n";
  text += "Options:\n";
  text += "  -h, --help     show this help and exit\n";
  text += "  -V, --version  show the version and the firmware this build carries, and exit\n";
  text += "  -v, --verbose  show the device and ISP log on standard error\n";
  text += "  -q, --quiet    say nothing on standard error but errors\n";
  text += "  --log FILE     write the device and ISP log to FILE, for support: it starts with\n";
  text += "                 the time, the version and the firmware this build carries\n";
  text += "Qt's own options (-platform, -style, ...) are passed to Qt.\n\n";
  text += "Exit status:\n";
  text += "  0  the window was closed, or another instance was already running\n";
  text += "  1  no display to show the window on\n";
  text += "  2  the command line was not understood, or the log file could not be written\n\n";
  text += "Environment:\n";
  text += "  " + std::string(kAllowTestFirmwareVariable) +
          "=1  let a build that carries test firmware program a controller\n";
  return text;
}

std::optional<int> handleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, UpdaterOptions* options) {
  // With argc 0 the length stays 0; argc - 1 would be -1 and convert to a huge count.
  const std::span<const char* const> arguments(argv + 1, argc > 1 ? argc - 1 : 0);
  UpdaterOptions chosen;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Answers at once, so order matters: `--help --bogus` returns 0, `--bogus --help` returns 2.
    if (argument == "-h" || argument == "--help") {
      out << updaterHelpText();
      return 0;
    }
    if (argument == "-V" || argument == "--version") {
      out << versionText(kProgram);
      return 0;
    }
    if (argument == "-v" || argument == "--verbose") {
      chosen.log.verbose = true;
      continue;
    }
    if (argument == "-q" || argument == "--quiet") {
      chosen.quiet = true;
      continue;
    }
    // The next argument is taken whatever it looks like: `--log -q` names a file `-q`. A trailing
    // `--log` falls through to the refusal.
    if (argument == "--log" && i + 1 < arguments.size()) {
      chosen.log.file = arguments[++i];
      continue;
    }
    if (argument.starts_with("--log=") && argument.size() > 6) {
      chosen.log.file = argument.substr(6);
      continue;
    }
    std::string_view name = argument;
    // Reduces both spellings to one: `--style=x` becomes `-style=x`, then `style=x`, and `style`
    // is looked up. A lone `-` or `--` ends up one character long and is refused.
    if (name.starts_with("--")) name.remove_prefix(1);
    if (name.size() > 1 && name[0] == '-') {
      name.remove_prefix(1);
      const std::size_t equals = name.find('=');
      if (equals != std::string_view::npos && contains(kQtOptionsWithValue, name.substr(0, equals)))
        continue;
      if (contains(kQtFlags, name) || name.starts_with("qmljsdebugger=")) continue;
      // The value must be skipped too, or `offscreen` in `-platform offscreen` would be refused as
      // an unknown argument.
      if (contains(kQtOptionsWithValue, name) && i + 1 < arguments.size()) {
        ++i;  // its value
        continue;
      }
    }
    err << kProgram << ": unknown option or argument '" << argument << "'\n"
        << "Try 'quellpad-updater --help' for the options.\n";
    return 2;
  }
  // Tested after the loop, so either order of the two is caught.
  if (chosen.quiet && chosen.log.verbose) {
    err << kProgram << ": --quiet and --verbose ask for opposite things\n"
        << "Try 'quellpad-updater --help' for the options.\n";
    return 2;
  }
  // Written only on acceptance; after any returned status the caller's options are unchanged.
  if (options != nullptr) *options = chosen;
  return std::nullopt;
}
