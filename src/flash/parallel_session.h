// quellpad-flash update --parallel: every boot loader attached (and with --batch every one
// that arrives) updated at once, each by a worker process of its own (worker_launcher.h).
//
// The parent finds the boot loaders, hands each to a worker and reads what the workers say.
// It never holds a claim on a boot loader a worker is about to open: it claims one only to
// learn whether another program has it, and gives the claim up before the worker starts. A
// boot loader another program has claimed is reported as in use and left alone; one this user
// may not open is reported and left alone too.
//
// Signals: the workers are in process groups of their own, so the terminal's Ctrl-C comes to
// the parent only. A first Ctrl-C starts no new update and lets the running ones finish; a
// second one, or SIGTERM or SIGHUP, sends each running worker SIGTERM, on which it ends its
// connection as a single update does (the chip is told to start its application only if its
// connect sequence had completed).
//
// The parent keeps taking device notices while the workers run, and waits on the workers'
// pipes in slices as short as a single update's, so a burst of restarts does not pile up.
#pragma once

#include <sys/types.h>

#include <QJsonObject>
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flash/command_line.h"
#include "flash/device_watch.h"
#include "flash/flash_output.h"
#include "flash/parallel_board.h"
#include "flash/worker_launcher.h"
#include "platform/platform.h"

namespace flash {

class ParallelSession : public QObject {
 public:
  ParallelSession(Options options, Output& output, WorkerLauncher& launcher);
  // Workers still running (only when run() did not get to its end) are ended and waited for.
  ~ParallelSession() override;

  // Runs the update; returns the exit code.
  int run();
  void signalReceived(int signalNumber);

  // What each worker's process used at its peak (ru_maxrss, KiB), in the order they ended.
  const std::vector<long>& workerPeakKilobytes() const { return peakKilobytes_; }

 private:
  struct Place {
    std::string path;
    std::string port;
    bool holds(const platform::InterfaceAccess& entry) const;
  };
  struct Worker {
    Place place;
    pid_t pid = -1;
    int output = -1;      // -1 once it reached its end
    std::string pending;  // output not yet ended by a line break
    bool running = true;  // not yet waited for
    bool stopSent = false;
    QJsonObject result;    // its "result" event; empty when none came
    std::size_t line = 0;  // its line on the board
  };

  void lookAndStart();
  void start(const Place& place);
  void waitForOutput(int milliseconds);
  void readFrom(Worker& worker);
  void take(Worker& worker, const std::string& line);
  void reap(Worker& worker);
  void stopWorkers();
  void reportEnd(Worker& worker);
  void setDevice(const Place& place);
  int running() const;
  int finish();

  const Options options_;
  Output& output_;
  WorkerLauncher& launcher_;
  std::unique_ptr<DeviceWatch> watch_;
  ParallelBoard board_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Place> taken_;  // handed to a worker or reported: not looked at again while there
  bool tookFirst_ = false;    // a look found a boot loader (without --batch, the only one taken)
  bool finishThenStop_ = false;
  bool stopNow_ = false;
  int endingSignal_ = 0;
  int updated_ = 0, failed_ = 0, inUse_ = 0, denied_ = 0;
  std::vector<long> peakKilobytes_;
};

}  // namespace flash
