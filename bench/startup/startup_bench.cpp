// startup-bench: how long the updater takes from launch to its first frame on the screen, and
// how much memory it needs, beside a bare window of the same size and controls.
//
//   startup-bench UPDATER BARE_WINDOW [LAUNCHES]             (LAUNCHES per program, default 15)
//   startup-bench --wine UPDATER.exe BARE_WINDOW.exe [LAUNCHES]
//
// With --wine both are Windows programs, started with wine64 in a Wine prefix the harness
// makes for the run, with one wineserver kept alive throughout (so each launch pays Wine's
// warm start, as on a machine where Wine is in use, not its first-ever start). The start
// reference is the same for both: the moment wine64 is started; the sizes of the two .exe
// files are printed too. Wine's own memory counts in their peak RSS.
//
// It starts its own Xvfb, then launches the two programs in turn, one at a time, alternating
// (after one warm-up launch of each, not counted), and prints per program the median and the
// spread of the time to the first painted frame and of the peak RSS, and the two ratios.
//
// The first painted frame is seen from outside the program, so neither program carries any
// code for the benchmark: the harness registers with the X server's DAMAGE extension on the
// root window before the launch. Every drawing request that changes pixels of a window
// (PutImage or ShmPutImage of Qt's backing store, or any other) is reported for the root and
// all windows below it. Qt creates its windows with no background (the server fills nothing
// when the window is mapped), so the first damage inside the program's mapped top-level window
// is its first flush of painted pixels: the moment a user would see the window.
//
// The peak RSS is the child's ru_maxrss from wait4(), after it has run on for a while past its
// first frame (so the first ticks of its timers are included) and has been ended with SIGTERM.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "wine_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;
using namespace std::chrono_literals;

// How long a program runs on after its first frame before it is ended: long enough for
// several ticks of the updater's 200 ms animation, which may draw what the first frame lacks.
constexpr auto kRunOn = 1500ms;
constexpr auto kFrameDeadline = 30s;
constexpr auto kExitGrace = 5s;
constexpr int kDefaultLaunches = 15;
constexpr int kMinLaunches = 10;
constexpr int kMinWindowSide = 64;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what);
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.push_back(*variable);
  return variables;
}

// A child process with its own environment, standard output and error into `logFile`, that
// dies with the harness.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& logFile, int keepFd = -1) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& variable : environment)
    env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);
  const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) fail("cannot open " + logFile + ": " + std::strerror(errno));
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  close(log);
  return pid;
}

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Ends `pid` with SIGTERM (SIGKILL after a grace period) and answers its peak RSS in KiB.
long endAndMeasure(pid_t pid) {
  kill(pid, SIGTERM);
  const auto killAt = Clock::now() + kExitGrace;
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) return usage.ru_maxrss;
    if (done < 0) fail(std::string("wait4: ") + std::strerror(errno));
    if (Clock::now() >= killAt) kill(pid, SIGKILL);
    usleep(5000);
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class XServer {
 public:
  explicit XServer(const std::string& logFile) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) fail(std::string("pipe: ") + std::strerror(errno));
    // -displayfd: the server takes the first free display number and writes it once it is
    // ready for clients, so a bench beside the end-to-end tests never collides with them.
    pid_ = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                  "1024x768x24", "-nolisten", "tcp"},
                 currentEnvironment(), logFile, ready[1]);
    close(ready[1]);
    std::string number;
    const auto deadline = Clock::now() + 20s;
    for (char c = 0; c != '\n';) {
      pollfd waiting{ready[0], POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0 ||
          read(ready[0], &c, 1) != 1) {
        close(ready[0]);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        fail("Xvfb named no display; its log: " + readFile(logFile));
      }
      if (c != '\n') number += c;
    }
    close(ready[0]);
    display_ = ":" + number;
  }
  ~XServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Launch {
  double msToFrame = 0;
  long peakRssKiB = 0;
};

struct WindowRect {
  Window id;
  int x, y, width, height;
};

// Ignores errors for windows that went away between an event and a question about them.
int ignoreXErrors(Display*, XErrorEvent*) {
  return 0;
}

class FrameWatch {
 public:
  explicit FrameWatch(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) fail("cannot connect to the X server at " + display);
    XSetErrorHandler(ignoreXErrors);
    int error = 0;
    if (!XDamageQueryExtension(display_, &damageEvent_, &error))
      fail("the X server has no DAMAGE extension");
    root_ = DefaultRootWindow(display_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    // Raw rectangles: one event per drawing, none merged away or left pending until a
    // DamageSubtract.
    damage_ = XDamageCreate(display_, root_, XDamageReportRawRectangles);
    XSync(display_, False);
  }
  ~FrameWatch() {
    XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
  }
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

  // Forgets the windows of the previous launch and what is still queued from it.
  void reset() {
    drain(Clock::now() + 100ms);
    mapped_.clear();
  }

  // Waits until a top-level window is mapped and a drawing lands inside it. Answers the time
  // of that, or nothing if `deadline` passes or `stillRunning` answers false first.
  template <typename StillRunning>
  std::optional<Clock::time_point> waitForFirstFrame(Clock::time_point deadline,
                                                     StillRunning stillRunning) {
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        const auto now = Clock::now();
        if (event.type == MapNotify && event.xmap.event == root_) {
          XWindowAttributes attributes;
          // Not the helper windows a toolkit maps (Wine's are 1x1 at 0,0): only a window of
          // the size of a window.
          if (XGetWindowAttributes(display_, event.xmap.window, &attributes) &&
              attributes.width >= kMinWindowSide && attributes.height >= kMinWindowSide)
            mapped_.push_back({event.xmap.window, attributes.x, attributes.y, attributes.width,
                               attributes.height});
        } else if (event.type == damageEvent_ + XDamageNotify) {
          const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
          if (insideMappedWindow(damage.area)) return now;
        }
      }
      if (Clock::now() >= deadline || !stillRunning()) return std::nullopt;
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      poll(&connection, 1, 20);
    }
  }

  void drain(Clock::time_point until) {
    while (Clock::now() < until) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
      }
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      poll(&connection, 1, 10);
    }
  }

 private:
  bool insideMappedWindow(const XRectangle& area) const {
    return std::any_of(mapped_.begin(), mapped_.end(), [&](const WindowRect& w) {
      return area.x < w.x + w.width && w.x < area.x + area.width && area.y < w.y + w.height &&
             w.y < area.y + area.height;
    });
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  Damage damage_ = 0;
  int damageEvent_ = 0;
  std::vector<WindowRect> mapped_;
};

struct Program {
  std::string name;
  std::vector<std::string> command;  // the program, after wine64 for a Windows one
  std::vector<Launch> launches;
};

Launch launchOnce(const Program& program, FrameWatch& watch,
                  const std::vector<std::string>& environment, const std::string& logFile) {
  watch.reset();
  std::filesystem::remove(logFile);
  const auto started = Clock::now();
  const pid_t pid = spawn(program.command, environment, logFile);
  int status = 0;
  bool ended = false;
  const auto frame = watch.waitForFirstFrame(started + kFrameDeadline, [&] {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    return !ended;
  });
  if (!frame) {
    const std::string why = ended ? "it ended (" + describeStatus(status) + ")" : "time-out";
    if (!ended) endAndMeasure(pid);
    fail(program.name + " showed no frame: " + why + "; its output: " + readFile(logFile));
  }
  watch.drain(*frame + kRunOn);
  Launch launch;
  launch.msToFrame = Milliseconds(*frame - started).count();
  launch.peakRssKiB = endAndMeasure(pid);
  return launch;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Summary {
  double median, min, max;
};

Summary summarise(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return {median(values), *low, *high};
}

// `runtimeFolder`: the programs' own, so that an updater the user has open does not turn the
// measured ones away as second instances.
std::vector<std::string> childEnvironment(const std::string& display,
                                          const std::string& runtimeFolder) {
  std::vector<std::string> variables;
  for (const std::string& entry : currentEnvironment()) {
    const std::string name = entry.substr(0, entry.find('='));
    // The programs must draw on the harness's own server, through xcb, at scale 1.
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name.rfind("QT_", 0) == 0 ||
        name == "XDG_RUNTIME_DIR")
      continue;
    variables.push_back(entry);
  }
  variables.push_back("XDG_RUNTIME_DIR=" + runtimeFolder);
  variables.push_back("DISPLAY=" + display);
  variables.push_back("QT_QPA_PLATFORM=xcb");
  return variables;
}

std::string mebibytes(const std::string& path) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f MiB",
                static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0));
  return text;
}

int run(int argc, char** argv) {
  const bool underWine = argc > 1 && std::string(argv[1]) == "--wine";
  if (underWine) {
    --argc;
    ++argv;
  }
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s [--wine] UPDATER BARE_WINDOW [LAUNCHES]\n", argv[0]);
    return 2;
  }
  const int launches = argc == 4 ? std::atoi(argv[3]) : kDefaultLaunches;
  if (launches < kMinLaunches) fail("at least " + std::to_string(kMinLaunches) + " launches each");
  std::vector<Program> programs;
  if (underWine) {
    for (int i : {1, 2})
      if (access(argv[i], R_OK) != 0) fail(std::string(argv[i]) + " cannot be read");
    programs = {{"quellpad-updater", {windows_hid_test::kWine, argv[1]}, {}},
                {"bare Win32 window", {windows_hid_test::kWine, argv[2]}, {}}};
  } else {
    for (int i : {1, 2})
      if (access(argv[i], X_OK) != 0) fail(std::string(argv[i]) + " is not an executable");
    programs = {{"quellpad-updater", {argv[1]}, {}}, {"bare Qt window", {argv[2]}, {}}};
  }

  // Logs in a short private folder, removed at the end.
  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quellpad-startup.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) fail("mkdtemp " + folder + ": " + std::strerror(errno));
  struct RemoveFolder {
    std::string path;
    ~RemoveFolder() { std::filesystem::remove_all(path); }
  } removeFolder{folder};

  XServer server(folder + "/xvfb.log");
  FrameWatch watch(server.display());
  std::optional<windows_hid_test::WineSession> wine;
  if (underWine) {
    wine.emplace(folder, server.display());
    std::printf("Wine prefix made in %.1f s; %s is %s, %s is %s\n", wine->prefixSeconds(),
                std::filesystem::path(argv[1]).filename().c_str(), mebibytes(argv[1]).c_str(),
                std::filesystem::path(argv[2]).filename().c_str(), mebibytes(argv[2]).c_str());
  }
  // mkdtemp made the folder private (0700), as Qt wants a runtime folder to be.
  const std::vector<std::string> environment = childEnvironment(server.display(), folder);
  const std::string logFile = folder + "/program.log";

  std::printf("start-up to the first painted frame, Xvfb %s 1024x768x24, %s, scale 1\n",
              server.display().c_str(), underWine ? "Wine" : "xcb");
  std::printf("%d launches of each, alternating, after one warm-up launch of each\n", launches);
  for (Program& program : programs) launchOnce(program, watch, environment, logFile);
  for (int round = 0; round < launches; ++round) {
    for (Program& program : programs) {
      program.launches.push_back(launchOnce(program, watch, environment, logFile));
      std::fprintf(stderr, ".");
    }
  }
  std::fprintf(stderr, "\n");

  std::printf("%-18s %28s   %28s\n", "", "to first frame, ms", "peak RSS, MiB");
  std::printf("%-18s %9s %18s   %9s %18s\n", "program", "median", "min - max", "median",
              "min - max");
  std::vector<Summary> times, memory;
  for (const Program& program : programs) {
    std::vector<double> ms, mib;
    for (const Launch& launch : program.launches) {
      ms.push_back(launch.msToFrame);
      mib.push_back(launch.peakRssKiB / 1024.0);
    }
    times.push_back(summarise(ms));
    memory.push_back(summarise(mib));
    std::printf("%-18s %9.1f %8.1f - %7.1f   %9.1f %8.1f - %7.1f\n", program.name.c_str(),
                times.back().median, times.back().min, times.back().max, memory.back().median,
                memory.back().min, memory.back().max);
  }
  const double timeRatio = times[0].median / times[1].median;
  const double memoryRatio = memory[0].median / memory[1].median;
  const double memoryAbove = memory[0].median - memory[1].median;
  if (underWine)  // Wine's own memory dwarfs both programs': no memory target here
    std::printf("updater / bare: time %.2fx (target <= 1.30x), memory %.2fx, %+.1f MiB\n",
                timeRatio, memoryRatio, memoryAbove);
  else
    std::printf(
        "updater / bare: time %.2fx (target <= 1.30x), memory %.2fx, %+.1f MiB "
        "(target <= +10 MiB)\n",
        timeRatio, memoryRatio, memoryAbove);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "startup-bench: %s\n", error.what());
    return 1;
  }
}
