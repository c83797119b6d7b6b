// One invocation of quellpad-flash: the status listing, or the update of one controller or
// of a batch of them, with its waiting for devices and its answer to the signals that ask it
// to end.
//
// The update of one controller is the window's run (runUpdate), on the same state record, and
// its verdict the window's too (judgeRun), 5 s after the run. Only the view and the waiting
// differ. The session waits on the platform's clock (GetTickCount, Sleep), in short slices
// that let events through, so that a signal is seen at once and the emulated devices' clock
// moves on in tests.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flash/command_line.h"
#include "flash/device_watch.h"
#include "flash/error_codes.h"
#include "flash/flash_output.h"
#include "flash/terminal_view.h"
#include "update/run_verdict.h"

namespace flash {

// Every update begins here: a build that carries test firmware and may not program (see
// update/firmware_guard.h) says so, as the window does, and sends nothing. True when it refused.
bool refusedForTestFirmware(Output& output);

class Session : public QObject {
 public:
  static constexpr std::uint32_t kSliceMs = 20;       // between two looks at events
  static constexpr std::uint32_t kLookAgainMs = 500;  // devices looked for even without news

  Session(Options options, Output& output);
  ~Session() override;

  // Runs the command; returns the exit code.
  int run();

  // SIGINT, SIGTERM or SIGHUP arrived. During a run it ends the boot-loader connection the
  // way closing the window does (once; further signals do not cut that short). In a batch
  // the first Ctrl-C lets the controller in progress finish, and the batch ends after it. In
  // a single update, a first Ctrl-C once programming has begun only asks, as the window
  // does: it says what stopping now means, and a second Ctrl-C stops.
  void signalReceived(int signalNumber);

 private:
  enum class Phase { Idle, Running, Checking, Probing };
  enum class Found { BootLoader, TimedOut, NoPermission, InUse, Interrupted };
  struct Outcome {
    bool ok = false;
    bool interrupted = false;
    bool identified = false;     // the boot loader's identification text chose a variant
    std::string identification;  // empty when the boot loader never told it
    int variant = 0;
    ErrorWords error{};         // what failed, for a person and a script
    std::string failure;        // the technical detail: the failed step, in the run's words
    std::string personFailure;  // the same in the person's language
    std::uint32_t bytesAcknowledged = 0;  // firmware bytes the boot loader took and verified
    const char* step = "";  // the run's failed step (updateStepCode), "" when none failed
    bool apromMayBeErased = false;
    bool inUse = false;  // another updater took the boot loader first: nothing was sent to it
    double seconds = 0;
  };

  int update();
  int status();
  // Asks the boot loader at `node` for its version and identification text; writes nothing.
  bool probe(const std::string& node);

  // Where a boot loader is: its port, or its path where the system cannot tell ports.
  struct Place {
    std::string path;
    std::string port;
    bool holds(const platform::InterfaceAccess& entry) const;  // a boot loader there
  };

  // Opens and claims the first boot loader that another program has not claimed and that is
  // not in mustLeave_; found_ says which.
  Found waitForBootLoader(bool announce);
  Outcome updateOne();
  bool judgeAfterRun(Outcome& outcome, const RunTarget& target);
  void reportOutcome(const Outcome& outcome);
  int endBatch(int updated, int failed, int exitCode);
  int noPermission(const std::vector<std::string>& nodes);
  int loaderInUse(const std::string& node);
  // 128 + the signal that ended the program, as shells report it.
  int interruptedExitCode() const;
  void letEventsThrough();

  const Options options_;
  Output& output_;
  std::unique_ptr<DeviceWatch> watch_;  // made for an update: a status listing needs none
  TerminalView view_;
  Phase phase_ = Phase::Idle;
  bool interrupted_ = false;              // a signal asked the program to end
  int endingSignal_ = 0;                  // ...the first one that did
  bool finishThenStop_ = false;           // batch: end once the controller in progress is done
  bool connectionEnded_ = false;          // a signal asked for the end of this run's connection
  bool askedBeforeStopping_ = false;      // a first Ctrl-C during programming only asked
  std::vector<std::string> deniedNodes_;  // boot loaders this user may not open
  std::vector<std::string> nodesInUse_;   // boot loaders another program has claimed
  Place found_;                           // the boot loader being updated
  std::vector<Place> mustLeave_;          // batch: failed controllers still to be unplugged
};

}  // namespace flash
