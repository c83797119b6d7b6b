/*
 * Starts a worker by forking the running process and gives the caller the child's pid and the read
 * end of a pipe. In the child the worker runs on a separate thread that writes its text into the
 * other end, while the main thread only waits for it. The child always leaves through _exit(), so
 * launch() returns in the parent alone.
 */
#include "flash/fork_worker_launcher.h"

#include <unistd.h>

#include <QThread>
#include <cerrno>
#include <memory>

#include "flash/worker.h"
#include "platform/emulated/emulated_bus.h"

namespace flash {
namespace {

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // the parent is gone: the update goes on to its end regardless
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

ForkWorkerLauncher::ForkWorkerLauncher(AtChildEnd atChildEnd, bool verbose)
    : atChildEnd_(std::move(atChildEnd)), verbose_(verbose) {}

std::optional<StartedWorker> ForkWorkerLauncher::launch(const WorkerTask& task) {
  int ends[2];
  if (!workerPipe(ends)) return std::nullopt;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!becomeWorker(parent)) _exit(127);
    close(ends[0]);
    emulated::Bus::instance().afterFork();
    Options options;
    options.command = Options::Command::Update;
    options.json = true;
    options.log.verbose = verbose_;
    options.workerPath = task.path;
    options.workerPort = task.port;
    const int output = ends[1];
    int code = 127;
    std::unique_ptr<QThread> thread(QThread::create([&] {
      code = runWorker(options, [output](const std::string& text) { writeAll(output, text); });
    }));
    thread->start();
    thread->wait();
    close(output);
    if (atChildEnd_) atChildEnd_(task, code);
    _exit(code);
  }
  // The child has its own copy of the write end. If the parent kept this one open, its reads would
  // never come to an end of file after the child has gone.
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return std::nullopt;
  }
  return StartedWorker{pid, ends[0]};
}

}  // namespace flash
