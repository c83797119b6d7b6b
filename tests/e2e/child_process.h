// The harness's child processes (the X server, the updater, the X tools): each started with an
// environment of its own, waited for with a deadline, and never left behind. A child dies
// with the harness (PR_SET_PDEATHSIG), and its object kills it when it goes out of scope.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using Environment = std::vector<std::string>;  // "NAME=value"

// This process's environment, and ways to change a copy of it.
Environment currentEnvironment();
void setVariable(Environment& environment, const std::string& name, const std::string& value);
void removeVariable(Environment& environment, const std::string& name);

struct Launch {
  std::vector<std::string> argv;  // argv[0] is the program's path
  Environment environment;
  std::string logFile;         // standard error (and output unless captured) appended; "" = none
  bool captureOutput = false;  // standard output into a pipe, read with readOutput()
};

class ChildProcess {
 public:
  // Starts the program; throws std::runtime_error if it cannot be started.
  explicit ChildProcess(const Launch& launch);
  // Kills it (SIGKILL) if it is still running, and whatever it started that is still in its
  // process group: a child it forked and never exec'd (libdbus starting a bus, say) would
  // otherwise outlive a failed test.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }
  // What it has written to its captured output up to `deadline`: everything up to the end of
  // the output, or only the first line if `firstLine`. Throws if the deadline passes first.
  std::string readOutput(Clock::time_point deadline, bool firstLine = false);
  // True once it has ended (what it left in its process group is killed then); `status` is
  // waitpid's. False if it still runs at `deadline`.
  bool waitForExit(Clock::time_point deadline, int* status);
  // SIGTERM, then SIGKILL if it has not ended within `grace`.
  void stop(std::chrono::milliseconds grace);
  // Sends it a signal and leaves it running (waitForExit tells how it ended).
  void sendSignal(int signalNumber);
  // Where each of its threads is, from gdb (attached for a moment), for the message of a child
  // that has not ended in time: a hang then names its place. What gdb said instead when it
  // could not attach, "" when it has ended already.
  std::string stacks();

 private:
  std::string name_;
  pid_t pid_ = -1;
  pid_t group_ = -1;  // its process group, of which it is the leader
  int outputFd_ = -1;
};

// Runs a tool to its end; returns its standard output. Throws if it runs past `timeout` (it is
// killed then) or ends with anything but status 0.
std::string runTool(const std::vector<std::string>& argv, const Environment& environment,
                    std::chrono::milliseconds timeout);

// "exit status N" / "killed by signal N", for messages.
std::string describeStatus(int status);

// The last `count` lines of a child's log file, each ending in a newline ("" if it cannot be
// read), for messages.
std::string logTail(const std::string& path, std::size_t count);

}  // namespace e2e
