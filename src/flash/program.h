// The whole of quellpad-flash around a session: the command line, the log for support, the
// streams and the signals. Its main() calls it; so does quellpad-flash-demo's, after plugging
// its virtual controller (the backend is chosen by linking).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace flash {

class WorkerLauncher;

// What starts the workers of `update --parallel`, given -v and the log file: by default the
// program itself again (ExecWorkerLauncher). The demo forks instead, as its virtual
// controllers live inside its own process.
using WorkerLauncherFactory =
    std::function<std::unique_ptr<WorkerLauncher>(bool verbose, const std::string& logFile)>;

int runProgram(int argc, char* argv[], const WorkerLauncherFactory& makeLauncher = {});

}  // namespace flash
