// Workers for tests and benchmarks, whose virtual controllers live inside their own process
// (the emulated bus): fork() instead of exec, so that the child runs the worker over its own
// copy of the bus. The child's copy of the controller it was handed is the one it updates;
// that copy restarts and is judged on its port in the child, while the parent's copy stays as
// it was. Not part of the program: it links the emulated backend.
//
// In the child the worker runs on a thread of its own: the parent's socket notifiers (its
// self-pipe for signals, its device watch) are copied with the process, but they belong to the
// main thread's event dispatcher, which the child never runs, so the child cannot take a
// signal or a notice meant for the parent. The bus gets a notice timer of its own
// (Bus::afterFork).
#pragma once

#include <functional>

#include "flash/command_line.h"
#include "flash/worker_launcher.h"

namespace flash {

class ForkWorkerLauncher : public WorkerLauncher {
 public:
  // Runs in the child after its worker has ended, with the worker's exit code: where a test
  // notes what the child's copy of the controller saw (in memory shared before the fork).
  using AtChildEnd = std::function<void(const WorkerTask& task, int exitCode)>;

  explicit ForkWorkerLauncher(AtChildEnd atChildEnd = {}, bool verbose = false);
  std::optional<StartedWorker> launch(const WorkerTask& task) override;

 private:
  AtChildEnd atChildEnd_;
  bool verbose_;
};

}  // namespace flash
