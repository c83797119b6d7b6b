#include "wine_session.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

namespace windows_hid_test {
namespace {

// Starts argv with this process's environment (the test bed's preload included); its standard
// input and output are the given descriptors (-1: the null device / inherited).
pid_t start(const std::vector<std::string>& argv, int input, int output) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    // A program of the session never outlives the harness.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDWR);
    dup2(input >= 0 ? input : null, STDIN_FILENO);
    if (output >= 0) dup2(output, STDOUT_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Runs argv to its end within `timeout`; throws unless it ends with status 0.
void run(const std::vector<std::string>& argv, std::chrono::seconds timeout) {
  const pid_t pid = start(argv, -1, -1);
  const Clock::time_point deadline = Clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      throw std::runtime_error(argv[0] + " " + argv.back() + ": no end within " +
                               std::to_string(timeout.count()) + " s");
    }
    usleep(20000);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " " + argv.back() + ": ended with status " +
                             std::to_string(status));
}

// The prefix of the session alive, for the program's end by std::terminate: Wine's server and
// services keep the test's output open, so a harness that ended without them would leave ctest
// waiting for that output's end.
std::string livePrefix;

void endWineThenAbort() {
  if (!livePrefix.empty()) {
    try {
      run({kWineServer, "-k"}, std::chrono::seconds(10));
    } catch (const std::exception&) {
    }
  }
  std::abort();
}

}  // namespace

WineSession::WineSession(const std::string& folder, const std::string& display)
    : prefix_(folder + "/wine") {
  // Wine draws through X11 only, on the session's display or on none. Mono and Gecko are not
  // packaged: Wine must not ask for them.
  if (display.empty())
    unsetenv("DISPLAY");
  else
    setenv("DISPLAY", display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("WINEPREFIX", prefix_.c_str(), 1);
  setenv("WINEDEBUG", "-all", 0);  // WINEDEBUG=+hid,+plugplay shows Wine's HID stack at work
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  const Clock::time_point begin = Clock::now();
  run({kWine, "wineboot", "--init"}, std::chrono::seconds(120));
  // Wine 8 reads hidraw nodes only with its SDL bus off; winebus.sys reads the switch when it
  // starts, so the prefix's processes end (the server with them) and start again with it.
  run({kWine, "reg", "add", "HKLM\\System\\CurrentControlSet\\Services\\winebus", "/v",
       "Enable SDL", "/t", "REG_DWORD", "/d", "0", "/f"},
      std::chrono::seconds(60));
  run({kWineServer, "-w"}, std::chrono::seconds(60));
  prefixSeconds_ = std::chrono::duration<double>(Clock::now() - begin).count();
  // One server for the whole run (-p: it stays when no program is left).
  run({kWineServer, "-p"}, std::chrono::seconds(30));
  livePrefix = prefix_;
  std::set_terminate(endWineThenAbort);
}

WineSession::~WineSession() {
  livePrefix.clear();
  try {
    run({kWineServer, "-k"}, std::chrono::seconds(30));
  } catch (const std::exception&) {
    // It was gone already.
  }
  const auto remove = [](const char* path, const struct stat*, int, FTW*) {
    ::remove(path);
    return 0;
  };
  nftw(prefix_.c_str(), remove, 16, FTW_DEPTH | FTW_PHYS);
}

WineProgram::WineProgram(const std::string& exe) {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = start({kWine, exe}, toChild[0], fromChild[1]);
  close(toChild[0]);
  close(fromChild[1]);
  input_ = toChild[1];
  output_ = fromChild[0];
}

WineProgram::~WineProgram() {
  close(input_);  // the program ends at the end of its input
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(10000);
  }
  close(output_);
}

void WineProgram::send(const std::string& line) {
  const std::string text = line + "\n";
  if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("the program does not take its input any more");
}

std::string WineProgram::readLine(Clock::time_point deadline, bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();  // a Windows line end
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{output_, POLLIN, 0};
    char buffer[4096];
    ssize_t count = 0;
    if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0 ||
        (count = read(output_, buffer, sizeof buffer)) <= 0) {
      if (timedOut != nullptr) *timedOut = true;
      return {};
    }
    pending_.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace windows_hid_test
