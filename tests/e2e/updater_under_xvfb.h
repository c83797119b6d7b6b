// What both window harnesses do around the real updater: the virtual controller behind a faked
// hidraw node, an X server of their own, the updater started on it inside the test bed, its
// window found by its title, and waits that follow the faked bus.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "model_behind_hidraw.h"
#include "window_frame.h"

namespace e2e {

// The updater's window: its title, as the X tools find it.
inline constexpr const char* kWindowTitle = "Quellpad V3.0";

// A harness's step failed: thrown, and reported by runHarness.
[[noreturn]] void fail(const std::string& what);
// "0x1A2B", for messages.
std::string hex(std::uint32_t value);

class UpdaterUnderXvfb {
 public:
  // `name` is put in front of every line the harness says. The X server's and the updater's
  // logs go to OUTPUT_DIR/<logPrefix>xvfb.log and OUTPUT_DIR/<logPrefix>updater.log.
  UpdaterUnderXvfb(std::string name, std::string updater, std::string outputDir,
                   std::string logPrefix);
  virtual ~UpdaterUnderXvfb() = default;

  virtual void run() = 0;

  const std::string& name() const { return name_; }
  std::string updaterLog() const { return outputDir_ + "/" + logPrefix_ + "updater.log"; }
  void say(const std::string& line) const;

 protected:
  // Xvfb on the first free display (-displayfd: it names the display once it takes clients,
  // so parallel runs never collide).
  void startDisplay();
  // The updater on that display, with the test bed's preload, the test firmware allowed (the
  // controller is the virtual one) and its debug log on; returns the environment it got.
  // `arguments` follow the command; `variables` ("NAME=value") are set over the rest.
  Environment startUpdater(const std::vector<std::string>& arguments = {},
                           const Environment& variables = {});
  // How the updater is started: its path, or a launcher and then the path.
  virtual std::vector<std::string> updaterCommand() const { return {updater_}; }
  // Waits for the updater's visible window; its id in window_.
  void findWindow();
  // Where window_ lies on the screen, as xdotool tells it.
  WindowFrame windowFrame();
  // A click inside the Update button (8,424, 75x25 in the client area), as a person would.
  void clickTheUpdateButton();
  // Waits until `done` holds, following the faked bus meanwhile (the pad's return after
  // "run APROM"). False at the deadline; fails if the updater ends first.
  bool waitFor(Clock::time_point deadline, const std::function<bool()>& done);
  std::size_t requestsSeen();
  std::uint32_t runCommandsSeen();
  // Fails unless the chip's APROM holds the embedded image of `variantIndex` (and nothing past
  // it) and the chip got `runCommands` "run APROM" in all; answers the image's size.
  std::uint32_t checkChipHoldsImage(std::uint8_t variantIndex, std::uint32_t runCommands);
  // An X tool (xdotool, import) on the display, run to its end; its standard output.
  std::string tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

  const std::string name_, updater_, outputDir_, logPrefix_;
  linux_backend_test::ModelBehindHidraw model_;  // no udev monitor here: no notices to take
  Environment toolEnvironment_;  // the X tools and the X server run without the preload
  std::optional<ChildProcess> xserver_;
  std::optional<ChildProcess> updaterProcess_;
  std::string display_;
  std::string window_;
};

// A harness's main after its arguments: enters the test bed (before the harness is made, so
// that every process it starts finds the faked /sys and /dev), runs it, and reports a failure
// with the end of the updater's log. The exit status: 0 passed, 1 failed.
int runHarness(const char* program, const std::function<std::unique_ptr<UpdaterUnderXvfb>()>& make);

}  // namespace e2e
