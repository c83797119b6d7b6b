/*
 * Reads the updater's arguments in two separate passes. languageOnCommandLine only picks out the
 * language and never complains, so it can run before any text is written. handleCommandLine then
 * walks the whole line: it answers help and version on the spot, collects the updater's own
 * options, steps over Qt's, and refuses the rest with status 2. The caller's options are filled in
 * only when the whole line was accepted.
 */
#include "app/command_line.h"

#include <array>
#include <ostream>
#include <span>
#include <string_view>

#include "frontend/version_text.h"
#include "update/firmware_guard.h"
#include "words/language.h"
#include "words/words.h"

namespace {

constexpr std::string_view kProgram = "quellpad-updater";

// Qt's own options, which the application object takes off the command line after us (one or
// two leading dashes, as Qt accepts them): those that take the next argument as their value,
// and those that stand alone.
constexpr std::array<std::string_view, 12> kQtOptionsWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
// These match only as bare names; with "=value" attached they are refused.
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                      "sync"};

// The size is a parameter so that both tables, of different lengths, can be searched.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view candidate : names)
    if (candidate == name) return true;
  return false;
}

}  // namespace

std::string updaterHelpText() {
  // Each paragraph is one text of the catalogue; the usage line is the same in every language.
  std::string text = std::string(words::tr("Usage:")) + " quellpad-updater [OPTION]...\n";
  text += words::tr(
      "Rewrites the firmware of a Quellpad controller over USB. Without an option the\n"
      "window opens and shows what to do.\n");
  text += "\n";
  text += words::tr(
      "Options:\n"
      "  -h, --help     show this help and exit\n"
      "  -V, --version  show the version and the firmware this build carries, and exit\n"
      "  -v, --verbose  show the device and ISP log on standard error\n"
      "  -q, --quiet    say nothing on standard error but errors\n"
      "  --log FILE     write the device and ISP log to FILE, for support: it starts with\n"
      "                 the time, the version and the firmware this build carries\n");
  text += words::tr(
      "  --language CODE  speak CODE (de, pt_BR, zh-Hans, ...) instead of the desktop's\n"
      "                 language; the log stays English\n");
  text += words::tr("Qt's own options (-platform, -style, ...) are passed to Qt.\n");
  text += "\n";
  text += words::tr(
      "Exit status:\n"
      "  0  the window was closed, or another instance was already running\n"
      "  1  no display to show the window on\n"
      "  2  the command line was not understood, or the log file could not be written\n");
  text += "\n";
  text += words::tr("Environment:\n");
  // The variable's name is put in after translation, so it comes from the constant in every
  // language.
  text += words::format(words::tr("  {variable}=1  let a build that carries test firmware "
                                  "program a controller\n"),
                        {words::Value("variable", kAllowTestFirmwareVariable)});
  text += words::format(words::tr("  {variable}=CODE  the language to speak, as --language "
                                  "(which wins)\n"),
                        {words::Value("variable", words::kLanguageVariable)});
  return text;
}

// The last --language wins, as in handleCommandLine. One at the end of the line without a value is
// passed over here and left for handleCommandLine to refuse.
std::string languageOnCommandLine(int argc, const char* const* argv) {
  // With argc 0, argc - 1 would turn into a huge length, so the span is made empty instead.
  const std::span<const char* const> arguments(argv + 1, argc > 1 ? argc - 1 : 0);
  std::string language;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--language" && i + 1 < arguments.size())
      language = arguments[++i];
    else if (argument.starts_with("--language="))
      language = argument.substr(11);
  }
  return language;
}

std::optional<int> handleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, UpdaterOptions* options) {
  const std::span<const char* const> arguments(argv + 1, argc > 1 ? argc - 1 : 0);
  UpdaterOptions chosen;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Answers as soon as it is met: "--help --bogus" returns 0, while "--bogus --help" has already
    // returned 2.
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
    // A trailing "--log" without a file fails this test, matches nothing further down, and ends as
    // an unknown option.
    if (argument == "--log" && i + 1 < arguments.size()) {
      chosen.log.file = arguments[++i];
      continue;
    }
    if (argument == "--language" && i + 1 < arguments.size()) {
      chosen.language = arguments[++i];
      continue;
    }
    if (argument.starts_with("--language=")) {
      // 11 is the length of "--language=". An empty value is accepted and leaves the language
      // empty, as if none had been given.
      chosen.language = argument.substr(11);
      continue;
    }
    // Unlike the language, an empty file name is refused: "--log=" falls through to the complaint.
    if (argument.starts_with("--log=") && argument.size() > 6) {
      chosen.log.file = argument.substr(6);
      continue;
    }
    // Works on a copy, so the complaint can quote the argument as typed. Two dashes are cut to one
    // and then to none, so "--style" and "-style" both become "style"; a lone "-" or "--" is too
    // short and is refused.
    std::string_view name = argument;
    if (name.starts_with("--")) name.remove_prefix(1);
    if (name.size() > 1 && name[0] == '-') {
      name.remove_prefix(1);
      const std::size_t equals = name.find('=');
      // For "-platform=xcb" the name before the equals sign is "platform", and the value needs no
      // step of its own.
      if (equals != std::string_view::npos && contains(kQtOptionsWithValue, name.substr(0, equals)))
        continue;
      if (contains(kQtFlags, name) || name.starts_with("qmljsdebugger=")) continue;
      // Qt's option must have its value after it; as the last argument it is refused.
      if (contains(kQtOptionsWithValue, name) && i + 1 < arguments.size()) {
        // Without this step the "xcb" of "-platform xcb" would be read next and refused as an
        // unknown argument.
        ++i;  // its value
        continue;
      }
    }
    err << kProgram << ": "
        << words::format(words::tr("unknown option or argument '{argument}'"),
                         {words::Value("argument", argument)})
        << "\n"
        << words::tr("Try 'quellpad-updater --help' for the options.") << "\n";
    return 2;
  }
  // Checked after the loop, so the order of the two options does not matter.
  if (chosen.quiet && chosen.log.verbose) {
    err << kProgram << ": " << words::tr("--quiet and --verbose ask for opposite things") << "\n"
        << words::tr("Try 'quellpad-updater --help' for the options.") << "\n";
    return 2;
  }
  // The only write to the caller's options, so help, version or a refused line leaves them as they
  // were.
  if (options != nullptr) *options = chosen;
  return std::nullopt;
}
