#include "flash/worker_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace flash {

bool becomeWorker(pid_t parent) {
  // Out of the terminal's foreground process group: Ctrl-C there goes to the parent alone.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  return getppid() == parent;
}

bool workerPipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return true;
}

ExecWorkerLauncher::ExecWorkerLauncher(bool verbose, std::string logFile)
    : verbose_(verbose), logFile_(std::move(logFile)) {}

std::optional<StartedWorker> ExecWorkerLauncher::launch(const WorkerTask& task) {
  ++launched_;
  // Everything the child needs is made before fork(): it only calls what is safe there.
  std::vector<std::string> arguments{"quellpad-flash"};
  if (verbose_) arguments.push_back("--verbose");
  if (!logFile_.empty())
    arguments.insert(
        arguments.end(),
        {"--log", logFile_ + "." + (task.port.empty() ? std::to_string(launched_) : task.port)});
  arguments.push_back("update");
  arguments.push_back("--worker");
  arguments.push_back(task.path);
  arguments.push_back("--worker-port");
  arguments.push_back(task.port);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int ends[2];
  if (!workerPipe(ends)) return std::nullopt;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!becomeWorker(parent)) _exit(127);
    dup2(ends[1], STDOUT_FILENO);  // dup2 clears close-on-exec on the copy
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return std::nullopt;
  }
  return StartedWorker{pid, ends[0]};
}

}  // namespace flash
