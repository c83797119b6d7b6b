// quellpad-flash: the updater's Update run from a terminal (see --help).
#include <unistd.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "unix/shutdown_signals.h"
#include "flash/command_line.h"
#include "flash/exit_codes.h"
#include "flash/flash_output.h"
#include "flash/session.h"
#include "update/firmware_variants.h"

namespace {

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace flash;
  const ParsedCommandLine parsed =
      parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    write(stderr, "quellpad-flash: " + parsed.error + "\nTry 'quellpad-flash --help'.\n");
    return kExitUsage;
  }
  const Options& options = parsed.options;
  if (options.command == Options::Command::Help) {
    write(stdout, helpText());
    return kExitSuccess;
  }
  if (options.command == Options::Command::Version) {
    write(stdout, std::string("quellpad-flash " QUELLPAD_VERSION) +
                      (carriesTestFirmware() ? " (test firmware)\n" : "\n"));
    return kExitSuccess;
  }

  // A reader that goes away (`| head`, a closed terminal) must not kill the program in the
  // middle of a stream and leave the boot loader half written: writes to it just fail, and
  // the update goes on to its end.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName("quellpad-flash");
  QCoreApplication::setApplicationVersion(QUELLPAD_VERSION);
  Output output(options.json,
                {[](const std::string& text) { write(stdout, text); },
                 [](const std::string& text) { write(stderr, text); }, isatty(STDOUT_FILENO) == 1});
  ShutdownSignals signals;
  Session session(options, output);
  QObject::connect(&signals, &ShutdownSignals::received, &session, &Session::signalReceived);
  return session.run();
}
