// How a --parallel run starts the worker that updates one boot loader.
//
// Each boot loader is updated by a process of its own: the core's run state is one record per
// process (core/updater_state.h), and a fault in one run must not touch another. A worker
// prints the JSON events of its run on a pipe that its parent reads, and is in a process group
// of its own, so that the terminal's Ctrl-C reaches the parent only: the parent decides, and
// relays SIGTERM to end a worker's connection. A worker whose parent dies gets SIGTERM too
// (PR_SET_PDEATHSIG), and ends its connection as on any SIGTERM.
//
// The program's launcher runs this same program again (ExecWorkerLauncher). Tests and the
// bench and the demo, whose virtual controllers live inside their own process, fork instead
// (fork_worker_launcher.h).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace flash {

struct WorkerTask {
  std::string path;  // the boot loader's device node: the worker opens this one
  std::string port;  // its USB port; empty where the system cannot tell
};

struct StartedWorker {
  pid_t pid = -1;
  int output = -1;  // the read end of the worker's standard output (non-blocking)
};

class WorkerLauncher {
 public:
  virtual ~WorkerLauncher() = default;
  // Starts the worker for `task`; nothing when it could not be started.
  virtual std::optional<StartedWorker> launch(const WorkerTask& task) = 0;
};

// The program itself, /proc/self/exe, run as `[-v] [--log FILE.PORT] update --worker PATH
// --worker-port PORT`.
class ExecWorkerLauncher : public WorkerLauncher {
 public:
  // `leadingArguments`: what goes before "update" (-v, and the log file, which each worker
  // writes to a file of its own named after the port).
  ExecWorkerLauncher(bool verbose, std::string logFile);
  std::optional<StartedWorker> launch(const WorkerTask& task) override;

 private:
  bool verbose_;
  std::string logFile_;
  int launched_ = 0;
};

// In the child right after fork(), before anything else: its own process group, SIGTERM when
// `parent` dies, and the end of the child when the parent has died already (the death signal
// is only sent for a death after it was asked for). Returns false in that last case.
bool becomeWorker(pid_t parent);

// A pipe for a worker's output: [0] read end (non-blocking, close-on-exec), [1] write end.
bool workerPipe(int ends[2]);

}  // namespace flash
