// Wine for the tests of the windows backend, started inside this process's umockdev test bed.
//
// Wine's HID stack (winebus.sys in winedevice.exe) reads hidraw nodes through libudev, so its
// processes must inherit the test bed's preload: every one of them is started from here, after
// the test bed exists. One session per test program: a fresh prefix in the test bed's private
// folder, its HID bus switched from SDL to hidraw ("Enable SDL" = 0, read when winebus.sys
// starts), and one wineserver kept alive for the whole run, so that each Windows program
// starts in well under a second. The session ends that wineserver (and every Wine process of
// the prefix) when it goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace windows_hid_test {

using Clock = std::chrono::steady_clock;

class WineSession {
 public:
  // Makes the prefix under `folder` and starts its wineserver. Throws std::runtime_error with
  // the reason when Wine cannot be set up. The session's programs draw on the X display
  // `display` (":N"); with none they make no visible windows (a message-only window needs none).
  explicit WineSession(const std::string& folder, const std::string& display = "");
  ~WineSession();
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  // How long making the prefix took (wineboot, the registry switch, the restart).
  double prefixSeconds() const { return prefixSeconds_; }

 private:
  std::string prefix_;
  double prefixSeconds_ = 0;
};

// A Windows program running under Wine with its standard input and output on pipes.
class WineProgram {
 public:
  // Starts `exe` under wine64; throws std::runtime_error if it cannot be started.
  explicit WineProgram(const std::string& exe);
  ~WineProgram();  // closes its input, then kills it if it has not ended within a second
  WineProgram(const WineProgram&) = delete;
  WineProgram& operator=(const WineProgram&) = delete;

  void send(const std::string& line);
  // The next line it writes, without its newline; "" with *timedOut (if given) set when none
  // comes before `deadline` or it has ended.
  std::string readLine(Clock::time_point deadline, bool* timedOut = nullptr);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
};

// wine64, and what every Wine process of the session needs in its environment.
inline constexpr const char* kWine = "/usr/lib/wine/wine64";
inline constexpr const char* kWineServer = "/usr/lib/wine/wineserver";

}  // namespace windows_hid_test
