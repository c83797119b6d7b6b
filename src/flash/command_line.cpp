#include "flash/command_line.h"

#include <charconv>

#include "words/words.h"

namespace flash {
namespace {

// A whole number of seconds, 0 to kLongestWaitSeconds, nothing else in the text.
std::optional<std::uint32_t> parseSeconds(const std::string& text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no spaces and takes no sign for an unsigned type, so " 5", "+5" and "-1" fail
  // at once. "5s" yields 5 but stops at the s, short of the end, and 5000000000 does not fit 32
  // bits and sets the error.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value > kLongestWaitSeconds)
    return std::nullopt;
  return value;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  Options& options = parsed.options;
  auto failWith = [&parsed](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };

  std::optional<std::string> command;
  bool help = false, version = false, probe = false, batch = false, parallel = false;
  std::optional<std::string> workerPath, workerPort;
  std::optional<std::string> wait;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version" || argument == "-V") {
      version = true;
    } else if (argument == "--verbose" || argument == "-v") {
      options.log.verbose = true;
    } else if (argument == "--quiet" || argument == "-q") {
      options.quiet = true;
    } else if (argument == "--log") {
      if (i + 1 == arguments.size()) return failWith(words::tr("--log needs a file name"));
      options.log.file = arguments[++i];
    } else if (argument.rfind("--log=", 0) == 0) {
      options.log.file = argument.substr(6);
      if (options.log.file.empty()) return failWith(words::tr("--log needs a file name"));
    } else if (argument == "--language") {
      if (i + 1 == arguments.size()) return failWith(words::tr("--language needs a language code"));
      options.language = arguments[++i];
    } else if (argument.rfind("--language=", 0) == 0) {
      options.language = argument.substr(11);
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--probe") {
      probe = true;
    } else if (argument == "--batch") {
      batch = true;
    } else if (argument == "--parallel") {
      parallel = true;
    } else if (argument == "--worker" || argument == "--worker-port") {
      // Internal: how a --parallel run starts its workers; not in --help.
      if (i + 1 == arguments.size())
        return failWith(
            words::format(words::tr("{option} needs a value"), {words::Value("option", argument)}));
      (argument == "--worker" ? workerPath : workerPort) = arguments[++i];
    } else if (argument == "--wait") {
      if (i + 1 == arguments.size()) return failWith(words::tr("--wait needs a number of seconds"));
      wait = arguments[++i];
    } else if (argument.rfind("--wait=", 0) == 0) {
      wait = argument.substr(7);
    } else if (argument.rfind("-", 0) == 0) {
      return failWith(words::format(words::tr("unknown option '{option}'"),
                                    {words::Value("option", argument)}));
    } else if (command) {
      return failWith(words::format(words::tr("unexpected argument '{argument}'"),
                                    {words::Value("argument", argument)}));
    } else {
      command = argument;
    }
  }

  // --help and --version answer whatever else the line holds, as most tools do.
  if (help) {
    options.command = Options::Command::Help;
    return parsed;
  }
  if (version) {
    options.command = Options::Command::Version;
    return parsed;
  }
  if (options.quiet && options.log.verbose)
    return failWith(words::tr("--quiet and --verbose ask for opposite things"));
  if (!command) return failWith(words::tr("no command given: status or update"));
  if (*command == "status") {
    options.command = Options::Command::Status;
    if (batch) return failWith(words::tr("--batch belongs to the update command"));
    if (parallel) return failWith(words::tr("--parallel belongs to the update command"));
    if (workerPath || workerPort)
      return failWith(words::tr("--worker belongs to the update command"));
    if (wait) return failWith(words::tr("--wait belongs to the update command"));
    options.probe = probe;
  } else if (*command == "update") {
    options.command = Options::Command::Update;
    if (probe) return failWith(words::tr("--probe belongs to the status command"));
    options.batch = batch;
    options.parallel = parallel;
    if (workerPort && !workerPath) return failWith(words::tr("--worker-port needs --worker"));
    if (workerPath) {
      if (workerPath->empty()) return failWith(words::tr("--worker needs a device node"));
      if (batch || parallel || wait)
        return failWith(words::tr("--worker updates one boot loader only"));
      options.workerPath = *workerPath;
      options.workerPort = workerPort.value_or("");
      options.json = true;  // its parent reads its events
    }
    if (wait) {
      options.waitSeconds = parseSeconds(*wait);
      if (!options.waitSeconds)
        return failWith("--wait takes whole seconds from 0 to " +
                        std::to_string(kLongestWaitSeconds) + ", not '" + *wait + "'");
    }
  } else {
    return failWith(words::format(words::tr("unknown command '{command}': status or update"),
                                  {words::Value("command", *command)}));
  }
  return parsed;
}

std::string helpText() {
  // Each paragraph is one text of the catalogue; the usage lines are the same in every language.
  std::string text = words::tr("Usage:");
  text += R"(
  quellpad-flash [OPTION]... status [--json] [--probe]
  quellpad-flash [OPTION]... update [--wait SECONDS] [--json] [--batch] [--parallel]
  quellpad-flash --help | --version

)";
  text += words::tr(
      R"(Updates the firmware of a Quellpad controller from a terminal: the same update as the
Quellpad Updater window, for scripts, remote sessions and a repair bench.
)");
  text += "\n";
  text += words::tr(R"(Commands:
  status          List what is attached: each controller in normal use (USB 054C:05C4)
                  and each boot loader (USB 0416:A316), with its device node and whether
                  this user may open it.
    --probe       Also ask each boot loader for its version and identification text, and
                  name the firmware variant an update would choose. Nothing is written to
                  the chip; the boot loader stays as it was.
  update          Wait for a boot loader, program the firmware, start it, and check that
                  the controller comes back in normal use within 5 seconds.
    --wait SECONDS  Give up when no boot loader has come within SECONDS (0 to 86400).
                  Without it, wait until interrupted.
    --batch       After each controller, wait for the next one and update it too; print
                  one line per controller. Ctrl-C ends the batch once the controller in
                  progress is done, then prints a summary; a second Ctrl-C ends the
                  boot-loader connection at once.
    --parallel    Update every boot loader attached at once, each in a process of its
                  own; on a terminal one line of progress per USB port, then one line
                  per controller and a summary. Without --batch, the boot loaders
                  attached when the first one is found are taken, and the run ends
                  when they are done: one that arrives later is not taken. With
                  --batch, every one that arrives is taken too, until Ctrl-C. A boot
                  loader another program holds (an updater window on its Ready screen)
                  is reported as in use and left alone. A first Ctrl-C starts no new
                  update and lets the running ones finish; a second one ends every
                  boot-loader connection at once.
)");
  text += "\n";
  text += words::tr(R"(Options:
  --json          Print one JSON object per line for each event on standard output
                  (for scripts); errors also go to standard error as text. Each event
                  names its device and each error carries a stable code (see the manual).
  -v, --verbose   Show the device and ISP log on standard error: every command sent and
                  each reply's status.
  -q, --quiet     Print errors only (JSON events are still printed with --json).
  --log FILE      Write the device and ISP log to FILE, for support: it starts with the
                  time, the program's version and the firmware this build carries.
  --language CODE  Speak CODE (de, pt_BR, zh-Hans, ...) to a person instead of the
                  environment's language; JSON events and the log stay English.
  -h, --help      Show this text.
  -V, --version   Show the program's version and the firmware this build carries.
)");
  text += "\n";
  text += words::tr(
      R"(To start the boot loader: hold D-pad Right and L3, connect the controller with its USB
cable, keep holding and press the reset key.
)");
  text += "\n";
  text += words::tr(
      // xgettext:no-c-format (the "10 %" is no printf conversion)
      R"(Progress is a bar on a terminal, plain lines at each 10 % otherwise. A failure says what
went wrong, then the step that failed. A first Ctrl-C while the firmware is being written
asks first: stopping then leaves a controller that does not work until it is updated again,
and a second Ctrl-C stops. Ctrl-C before the first write, or SIGTERM, ends the boot-loader
connection at once, the way closing the updater's window does.
)");
  text += "\n";
  text += words::tr(R"(Exit status:
  0    success (status: everything attached may be opened)
  1    the update failed (status --probe: a boot loader gave no answer), or this
       build carries test firmware and may not program
  2    the command line was not understood, or the log file could not be written
  3    no boot loader came within the wait
  4    a controller is attached, but this user may not open it (the message names the
       udev rule's command)
  5    another updater is using the boot loader (its window or another
       quellpad-flash): nothing was sent to it
  129  ended by SIGHUP
  130  interrupted by Ctrl-C (SIGINT)
  143  ended by SIGTERM
  With --parallel: 0 only if every controller taken was updated; otherwise 128 + the
  signal when a signal ended the run (130 also after a first Ctrl-C), else 1 if any
  failed, else 5 if one was in use, else 4 if one could not be opened, else 3.
)");
  text += "\n";
  text += words::tr(R"(Environment:
  QUELLPAD_ALLOW_TEST_FIRMWARE=1  let a build that carries test firmware program a
                  controller (it would not work afterwards)
  QUELLPAD_LANGUAGE=CODE  the language to speak, as --language (which wins)
  LANGUAGE, LC_ALL, LC_MESSAGES, LANG  otherwise the language, in gettext's order,
                  whether or not that locale is installed
)");
  return text;
}

}  // namespace flash
