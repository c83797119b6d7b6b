#include "flash/program.h"

#include <unistd.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "unix/shutdown_signals.h"
#include "flash/command_line.h"
#include "flash/exit_codes.h"
#include "flash/flash_output.h"
#include "flash/parallel_session.h"
#include "flash/session.h"
#include "flash/worker.h"
#include "flash/worker_launcher.h"
#include "frontend/support_log.h"
#include "frontend/version_text.h"
#include "update/firmware_guard.h"
#include "update/firmware_variants.h"
#include "words/language.h"
#include "words/words.h"

namespace flash {
namespace {

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int runProgram(int argc, char* argv[], const WorkerLauncherFactory& makeLauncher) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  ParsedCommandLine parsed = parseCommandLine(arguments);
  // A person reads the terminal in their language; the command line is read again in it, so
  // that its own complaint is in that language too.
  const char* variable = std::getenv(words::kLanguageVariable);
  words::useLanguage(words::chooseLanguage(
      parsed.options.language, variable != nullptr ? variable : "",
      words::environmentPreferences([](const char* name) { return std::getenv(name); })));
  parsed = parseCommandLine(arguments);
  if (!parsed.error.empty()) {
    write(stderr, "quellpad-flash: " + parsed.error + "\n" +
                      words::tr("Try 'quellpad-flash --help'.") + "\n");
    return kExitUsage;
  }
  const Options& options = parsed.options;
  if (options.command == Options::Command::Help) {
    write(stdout, helpText());
    return kExitSuccess;
  }
  if (options.command == Options::Command::Version) {
    write(stdout, versionText("quellpad-flash"));
    return kExitSuccess;
  }
  const SupportLog supportLog(options.log, versionText("quellpad-flash"));
  if (!supportLog.fileError().empty()) {
    write(stderr, "quellpad-flash: " + supportLog.fileError() + "\n");
    return kExitUsage;
  }

  // A reader that goes away (`| head`, a closed terminal) must not kill the program in the
  // middle of a stream and leave the boot loader half written: writes to it just fail, and
  // the update goes on to its end.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName("quellpad-flash");
  QCoreApplication::setApplicationVersion(QString::fromLatin1(programVersion()));
  Output output(options.json,
                {[](const std::string& text) { write(stdout, text); },
                 [](const std::string& text) { write(stderr, text); }, isatty(STDOUT_FILENO) == 1});
  output.setQuiet(options.quiet);
  // The log says it too, but only to who reads the log; a refused update says it as an error.
  if (!options.workerPath.empty())
    return runWorker(options, [](const std::string& text) { write(stdout, text); });
  if (options.command == Options::Command::Update && carriesTestFirmware() &&
      !testFirmwareBlocked() && !options.quiet)
    write(stderr, "quellpad-flash: " + testFirmwareSentence() + "\n");
  ShutdownSignals signals;
  if (options.parallel) {
    std::unique_ptr<WorkerLauncher> launcher =
        makeLauncher ? makeLauncher(options.log.verbose, options.log.file)
                     : std::make_unique<ExecWorkerLauncher>(options.log.verbose, options.log.file);
    ParallelSession session(options, output, *launcher);
    QObject::connect(&signals, &ShutdownSignals::received, &session,
                     &ParallelSession::signalReceived);
    return session.run();
  }
  Session session(options, output);
  QObject::connect(&signals, &ShutdownSignals::received, &session, &Session::signalReceived);
  return session.run();
}

}  // namespace flash
