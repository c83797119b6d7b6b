/*
 * Starts a program with fork() and execve(), keeps its process id, its process group and the read
 * end of its output pipe, and ends the whole group when the program is done with. The state turns
 * on pid_: positive until the program is reaped, -1 once waitForExit() has collected it, after
 * which stop() and the destructor signal nothing and sendSignal() throws. Captured output has to
 * be drained before the exit is awaited, as runTool() does, because a program facing a full pipe
 * blocks and does not end. Operating system failures come out as std::runtime_error, misuse as
 * std::logic_error.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

// Reads errno, so it must be called before anything else can change it.
std::runtime_error systemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// The pointers borrow the strings' storage: `strings` must outlive the result and stay unchanged.
// execve() needs the null entry at the end.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (const std::string& s : strings) result.push_back(const_cast<char*>(s.c_str()));
  result.push_back(nullptr);
  return result;
}

}  // namespace

Environment currentEnvironment() {
  Environment environment;
  for (char** variable = environ; *variable != nullptr; ++variable)
    environment.emplace_back(*variable);
  return environment;
}

void removeVariable(Environment& environment, const std::string& name) {
  std::erase_if(environment, [&name](const std::string& entry) {
    // The size test keeps entry[name.size()] in range, and the '=' test spares longer names:
    // removing "DISPLAY" drops "DISPLAY=:1" but keeps "DISPLAYS=1".
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
  });
}

void setVariable(Environment& environment, const std::string& name, const std::string& value) {
  removeVariable(environment, name);
  environment.push_back(name + "=" + value);
}

ChildProcess::ChildProcess(const Launch& launch) : name_(launch.argv.at(0)) {
  // Everything the child needs is made before fork(): this process has threads (umockdev's),
  // and between fork() and exec() only async-signal-safe calls are allowed.
  std::vector<char*> argv = pointers(launch.argv);
  std::vector<char*> envp = pointers(launch.environment);
  const int logFd = launch.logFile.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                                           : open(launch.logFile.c_str(),
                                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (logFd < 0) throw systemError("open " + launch.logFile);
  int pipeFds[2] = {-1, -1};
  // Both ends are close-on-exec, so a program started later does not inherit them and hold the
  // pipe open.
  if (launch.captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) {
    close(logFd);
    throw systemError("pipe");
  }
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // No child outlives the harness, however the harness ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl() took effect, no death signal will come; a changed parent
    // id shows that.
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);  // a group of its own, which the harness ends as a whole
    const int devNull = open("/dev/null", O_RDONLY);
    // The copies dup2() makes are not close-on-exec: descriptors 0 to 2 survive execve() while
    // logFd and the pipe's ends close.
    dup2(devNull, STDIN_FILENO);
    dup2(launch.captureOutput ? pipeFds[1] : logFd, STDOUT_FILENO);
    dup2(logFd, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve() failed: the parent learns of it as exit status 127 from
    // waitForExit(), not as an exception here.
    _exit(127);
  }
  // close() may overwrite errno, so fork()'s error is kept for the message.
  const int forkError = errno;
  close(logFd);
  // While the parent held a write end, readOutput() would never see the end of the output.
  if (launch.captureOutput) close(pipeFds[1]);
  if (pid < 0) {
    if (launch.captureOutput) close(pipeFds[0]);
    errno = forkError;
    throw systemError("fork for " + name_);
  }
  setpgid(pid, pid);  // as the child does, so that the group exists before either goes on
  pid_ = pid;
  group_ = pid;
  outputFd_ = launch.captureOutput ? pipeFds[0] : -1;
}

ChildProcess::~ChildProcess() {
  // A reaped child's number may belong to another process by now, so the kill depends on pid_
  // still being positive.
  if (pid_ > 0) {
    kill(-group_, SIGKILL);  // it and what it left in its group
    waitpid(pid_, nullptr, 0);
  }
  if (outputFd_ >= 0) close(outputFd_);
}

// Collects output in chunks until a newline (firstLine) or the end of the pipe. With firstLine,
// whatever the same read() brought after the newline is dropped, so a later call does not return
// it. The end comes only when every holder of the write end has closed it, including processes the
// program started.
std::string ChildProcess::readOutput(Clock::time_point deadline, bool firstLine) {
  if (outputFd_ < 0) throw std::logic_error(name_ + ": output not captured");
  std::string output;
  for (;;) {
    if (firstLine && output.find('\n') != std::string::npos)
      return output.substr(0, output.find('\n'));
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw std::runtime_error(name_ + ": no output in time");
    pollfd readable{outputFd_, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw systemError("poll");
    // A timeout or an interrupted poll() goes round again, where the time left is worked out
    // afresh.
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t count = read(outputFd_, buffer, sizeof buffer);
    if (count < 0 && errno != EINTR) throw systemError("read");
    if (count == 0) {
      if (firstLine) throw std::runtime_error(name_ + ": output ended before a whole line");
      return output;
    }
    if (count > 0) output.append(buffer, static_cast<std::size_t>(count));
  }
}

// Polls every 10 ms. The child is looked at before the clock, so a deadline of Clock::now() still
// makes one real check. On success pid_ becomes -1, and a second call throws.
bool ChildProcess::waitForExit(Clock::time_point deadline, int* status) {
  if (pid_ <= 0) throw std::logic_error(name_ + " has been waited for already");
  for (;;) {
    const pid_t ended = waitpid(pid_, status, WNOHANG);
    if (ended == pid_) {
      pid_ = -1;
      // What it left behind in its group ends with it. The group's number cannot have been
      // given to anybody else yet: it was the leader's until a moment ago, and stays taken
      // while any member lives.
      kill(-group_, SIGKILL);
      return true;
    }
    if (ended < 0 && errno != EINTR) throw systemError("waitpid " + name_);
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// SIGTERM goes to the program alone, which leaves it to end its own children; the rest of its
// group gets SIGKILL from waitForExit(). After its own SIGKILL the program has 5 s to be reaped.
void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  if (!waitForExit(Clock::now() + grace, &status)) {
    kill(pid_, SIGKILL);
    waitForExit(Clock::now() + std::chrono::seconds(5), &status);
  }
}

void ChildProcess::sendSignal(int signalNumber) {
  if (pid_ <= 0) throw std::logic_error(name_ + " has ended already");
  kill(pid_, signalNumber);
}

std::string ChildProcess::stacks() {
  if (pid_ <= 0) return "";
  const char* gdb = "/usr/bin/gdb";
  if (access(gdb, X_OK) != 0) return "(no gdb here to say where it is)\n";
  // gdb's own output is read to its end; a gdb that hangs as well is given up after 30 s.
  ChildProcess debugger(
      Launch{{gdb, "-batch", "-nx", "-p", std::to_string(pid_), "-ex", "thread apply all bt"},
             currentEnvironment(),
             "",
             true});
  // A debugger that fails or hangs must not replace the caller's own error, so its exception
  // becomes a line of text.
  try {
    return "where " + name_ + " is (gdb):\n" +
           debugger.readOutput(Clock::now() + std::chrono::seconds(30));
  } catch (const std::runtime_error&) {
    return "(gdb did not say within 30 s where " + name_ + " is)\n";
  }
}

// One deadline covers both reading and exiting: with 1000 ms, output that ends after 900 ms leaves
// about 100 ms for the exit. On each throw the destructor of `tool` kills what still runs.
std::string runTool(const std::vector<std::string>& argv, const Environment& environment,
                    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  ChildProcess tool(Launch{argv, environment, "", true});
  std::string output;
  try {
    output = tool.readOutput(deadline);
  } catch (const std::runtime_error&) {
    // stacks() is called while the tool is still alive, since gdb needs a running process to
    // attach to.
    throw std::runtime_error(argv[0] + " did not finish within " + std::to_string(timeout.count()) +
                             " ms\n" + tool.stacks());
  }
  int status = 0;
  if (!tool.waitForExit(deadline, &status))
    throw std::runtime_error(argv[0] + " did not end within " + std::to_string(timeout.count()) +
                             " ms");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The whole command: one tool (xdotool, say) is run many ways by a test.
    std::string command = argv[0];
    for (std::size_t i = 1; i < argv.size(); ++i) command += " " + argv[i];
    throw std::runtime_error(command + " failed (" + describeStatus(status) + ")");
  }
  return output;
}

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::string logTail(const std::string& path, std::size_t count) {
  std::ifstream log(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  std::string tail;
  // The comparison keeps the unsigned subtraction from wrapping: 10 lines with count 3 start at
  // index 7, 2 lines at index 0.
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    tail += lines[i] + "\n";
  return tail;
}

}  // namespace e2e
