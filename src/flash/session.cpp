/*
 * Carries one invocation from its first look at the devices to the exit code. update() repeats
 * waitForBootLoader, updateOne and reportOutcome, once for a single update and controller after
 * controller in a batch. The claimed handle travels in the global state record, the place of its
 * boot loader in found_. Signals come in while a wait or a run lets events through: signalReceived
 * sets flags and may end the connection, and the loops act on the flags at their next turn. phase_
 * tells it what it would interrupt, so it has to be set before each stage begins.
 */
#include "flash/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <csignal>
#include <cstdio>

#include "core/updater_state.h"
#include "flash/exit_codes.h"
#include "hid/hid_device.h"
#include "hid/report_exchange.h"
#include "image/intel_hex.h"
#include "isp/isp_commands.h"
#include "isp/isp_packet.h"
#include "platform/platform.h"
#include "core/pending_messages.h"
#include "update/connect_sequence.h"
#include "update/firmware_guard.h"
#include "update/run_verdict.h"
#include "update/update_run.h"
#include "words/words.h"

namespace flash {
namespace {

// Only marked here, because a constant cannot follow the user's language; waitForBootLoader passes
// it to words::tr when it prints it.
constexpr const char* kKeyInstructions = WORDS_MARK(
    "Hold D-pad Right and L3, connect the controller with its USB cable, keep holding and press "
    "the reset key.");

// Opening is the test, so a device that yields no handle counts as absent. The handle is closed at
// once and nothing stays held.
bool present(std::int32_t vendorId, std::int32_t productId) {
  const HANDLE handle = openHidDevice(vendorId, productId);
  if (handle == HANDLE{}) return false;
  CloseHandle(handle);
  return true;
}

// The unsigned difference stays right when the 32-bit tick count wraps: since 0xFFFFFF00 and now
// 0x00000100 give 0x200, 512 ms. Comparing against a precomputed end time would break there.
bool passed(DWORD since, std::uint64_t milliseconds) {
  return GetTickCount() - since >= milliseconds;
}

// One decimal for a person to read: 12.34 becomes "12.3 s". The JSON fields take roundedSeconds
// instead.
std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", value);
  return text;
}

// Adding 0.5 and cutting off rounds to hundredths: 3.456 gives 345.6, then 346.1, cut to 346, so
// 3.46. The cut goes towards zero, so this holds for values that are not negative, as durations
// are.
double roundedSeconds(double value) {
  return static_cast<double>(static_cast<std::int64_t>(value * 100 + 0.5)) / 100;
}

const char* signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGINT:
      return "Ctrl-C";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return words::tr("a signal");
  }
}

// Between packets and while waiting: signals, device-change messages, timers.
void letPendingEventsThrough() {
  // signalReceived can run inside this call, so callers must read interrupted_ and
  // connectionEnded_ again after it. It is a free function because the exchange's hook takes its
  // plain address.
  QCoreApplication::processEvents();
}

}  // namespace

// The view gets a callback into this object, through which a run lets events and therefore signals
// in. Capturing this is sound because a QObject is neither copied nor moved.
Session::Session(Options options, Output& output)
    : options_(std::move(options)), output_(output), view_(output, [this] { letEventsThrough(); }) {
  // A batch prints one line per controller; judgeAfterRun asks for this setting again before it
  // prints an interim message.
  output_.setOneLinePerRun(options_.batch);
  // What the window's constructor prepares for a run, and the same hook for the image loader.
  state.appDirectorySlash = QDir::currentPath().toStdString() + "/";
  state.loaderVersion = 0;
  state.connected = false;
  initExchange();
  // A signal is seen while the probe's exchange waits for a slow or silent boot loader, too
  // (a run lets them through its view).
  setPendingMessagesHook(&letPendingEventsThrough);
}

Session::~Session() {
  // The hook goes first, so that nothing done while disconnecting lets events through to a session
  // that is being destroyed.
  setPendingMessagesHook(nullptr);
  // As the window's close handler: ends any boot-loader connection still held.
  ::disconnect();
  // The record outlives the session and must not keep the value of a closed handle.
  state.deviceHandle = HANDLE{};
}

void Session::letEventsThrough() {
  letPendingEventsThrough();
}

int Session::run() {
  return options_.command == Options::Command::Status ? status() : update();
}

// The cases are tried in order: ask first, postpone, stop. The first two set their flag and
// return, so each answers one Ctrl-C and the next falls through to the stop. SIGTERM and SIGHUP
// match neither and stop at once.
void Session::signalReceived(int signalNumber) {
  const bool inProgress = phase_ == Phase::Running || phase_ == Phase::Checking;
  // Before erasing begins nothing is lost by stopping, so Ctrl-C then stops without a question.
  // The flag is not reset, which is enough because a single update has one run.
  if (!options_.batch && signalNumber == SIGINT && phase_ == Phase::Running &&
      view_.erasingBegun() && !askedBeforeStopping_ && !connectionEnded_) {
    askedBeforeStopping_ = true;
    output_.ask(WORDS_MARK(
        "Ctrl-C: the firmware is being written. Stopping now leaves the controller without "
        "working firmware until it is updated again. Press Ctrl-C again to stop."));
    return;
  }
  // While a batch waits for a controller the phase is Idle, so this case does not apply and Ctrl-C
  // ends the batch at once.
  if (options_.batch && inProgress && signalNumber == SIGINT && !finishThenStop_ &&
      !connectionEnded_) {
    finishThenStop_ = true;
    output_.note(
        words::tr("Ctrl-C: the batch ends once this controller is done. Ctrl-C again ends the "
                  "boot-loader connection now."));
    return;
  }
  // The first signal that stops decides the exit code: a stop by SIGINT followed by SIGTERM still
  // reports SIGINT.
  if (!interrupted_) endingSignal_ = signalNumber;
  interrupted_ = true;
  // While "run APROM" goes out the connection is ending already: the update has run, and the
  // signal ends only the wait for its verdict.
  if ((phase_ == Phase::Running || phase_ == Phase::Probing) && !connectionEnded_ &&
      !state.endingConnection) {
    // As the window's close handler: the chip is told to start its application if it was
    // connected, and the handle is closed; in a run, by the run's own exit within a slice.
    connectionEnded_ = true;
    output_.note(words::format(words::tr("{signal}: ending the boot-loader connection."),
                               {words::Value("signal", signalName(signalNumber))}));
    endConnectionFromHandler();
    // A run still needs the record on its own way out. A probe ends in a plain disconnect(), which
    // must not find the closed handle and close it again.
    if (phase_ == Phase::Probing) state.deviceHandle = HANDLE{};
  }
}

// The port is preferred because a device that reconnects there may get a new path. The IDs are
// compared too, so a controller back in normal use on the same port does not count as its boot
// loader still being there.
bool Session::Place::holds(const platform::InterfaceAccess& entry) const {
  return entry.vendorId == kLoaderVendorId && entry.productId == kLoaderProductId &&
         (port.empty() ? entry.path == path : entry.port == port);
}

// Each turn lets events in, checks for a signal, looks at the devices if there is cause, then
// checks the deadline. On BootLoader the claimed handle is in state.deviceHandle and its place in
// found_; on NoPermission the refused paths are in deniedNodes_.
Session::Found Session::waitForBootLoader(bool announce) {
  const DWORD start = GetTickCount();
  DWORD lastLook = start;
  bool look = true;
  bool askedToUnplug = false;
  for (;;) {
    letEventsThrough();
    if (interrupted_) return Found::Interrupted;
    // A reported change triggers a look at the next slice; without one the devices are listed
    // about every 25 slices (500 ms at 20 ms each), which catches a change that was not reported.
    if (watch_->takeChange() || passed(lastLook, kLookAgainMs)) look = true;
    if (look) {
      look = false;
      lastLook = GetTickCount();
      const std::vector<platform::InterfaceAccess> attached = platform::interfaceAccess();
      // A controller that failed may still be in its boot loader: it must leave its own port
      // first, so that it is not taken for the next. Other devices coming and going change
      // nothing about it.
      std::erase_if(mustLeave_, [&](const Place& place) {
        return std::none_of(
            attached.begin(), attached.end(),
            [&](const platform::InterfaceAccess& entry) { return place.holds(entry); });
      });
      // Claimed and denied boot loaders are only remembered during the loop, so one that can be
      // opened wins wherever it stands in the list.
      bool claimedElsewhere = false;
      std::vector<std::string> denied;
      for (const platform::InterfaceAccess& entry : attached) {
        if (entry.vendorId != kLoaderVendorId || entry.productId != kLoaderProductId) continue;
        if (std::any_of(mustLeave_.begin(), mustLeave_.end(),
                        [&](const Place& place) { return place.holds(entry); }))
          continue;
        if (entry.access == platform::Access::Denied) {
          denied.push_back(entry.path);
          continue;
        }
        bool claimed = false;
        // A boot loader that neither opens nor is claimed sets nothing here: the wait goes on and
        // a later look tries it again.
        const HANDLE handle =
            openClaimedHidPath(entry.path, kLoaderVendorId, kLoaderProductId, &claimed);
        claimedElsewhere = claimedElsewhere || claimed;
        if (handle != HANDLE{}) {
          state.deviceHandle = handle;  // held as the window holds it on its Ready screen
          found_ = Place{entry.path, entry.port};
          return Found::BootLoader;
        }
      }
      // Said once per wait, and only when no other boot loader could be taken. It does not block:
      // a controller on another port is still accepted while the failed one stays plugged in.
      if (!mustLeave_.empty() && !askedToUnplug) {
        askedToUnplug = true;
        output_.note(words::tr("The last controller is still in its boot loader: unplug it."));
      }
      // Reported at once, without using up the waiting time, and ahead of a missing permission
      // when both occur.
      if (claimedElsewhere) return Found::InUse;
      if (!denied.empty()) {
        deniedNodes_ = denied;
        return Found::NoPermission;
      }
      // Comes after the first look, so a boot loader that is already attached is updated without a
      // message about waiting.
      if (announce) {
        announce = false;
        const bool padAttached = present(kPadVendorId, kPadProductId);
        QJsonObject fields{{"controllerAttached", padAttached}};
        if (options_.waitSeconds) fields.insert("waitSeconds", int(*options_.waitSeconds));
        output_.event("waiting", fields, words::tr("Waiting for a boot loader."));
        output_.note(padAttached ? words::tr("A controller is attached in normal use: hold D-pad "
                                             "Right and L3 and press its reset key.")
                                 : words::tr(kKeyInstructions));
      }
    }
    // Checked after the look, so a wait of 0 seconds still finds a boot loader that is already
    // attached. Without waitSeconds the wait has no end of its own.
    if (options_.waitSeconds && passed(start, std::uint64_t{*options_.waitSeconds} * 1000))
      return Found::TimedOut;
    Sleep(kSliceMs);
  }
}

// Takes the boot loader named by found_ through the run and the check after it, and turns the
// result into an Outcome. It prints no result; reportOutcome does that.
Session::Outcome Session::updateOne() {
  Outcome outcome;
  const DWORD started = GetTickCount();
  // A batch uses the same session for each controller. Left set from an earlier run, this would
  // keep signalReceived from ending the new connection.
  connectionEnded_ = false;
  phase_ = Phase::Running;
  view_.startRun();
  const UpdateResult result = runUpdate(view_, found_.path);
  // From here on a signal no longer touches the connection; it only ends the wait for the verdict.
  phase_ = Phase::Checking;
  view_.endRun();

  if (result.loader) {
    outcome.identification = printableIdentification(result.loader->identification);
    // Index 0 stands for no variant, so outcome.variant has a meaning only when identified is set.
    outcome.identified = result.loader->variantIndex != 0;
    if (outcome.identified) outcome.variant = result.loader->variantIndex;
  }
  outcome.apromMayBeErased = result.apromMayBeErased;
  outcome.bytesAcknowledged = result.bytesAcknowledged;
  if (result.failedStep != UpdateStep::None) outcome.step = updateStepCode(result.failedStep);
  // Tested first, so a run ended by a signal counts as interrupted even if it also names a failed
  // step. That step is still kept in outcome.step.
  if (result.endRequested) {
    outcome.interrupted = true;
  } else if (result.failedStep == UpdateStep::NoBootLoader) {
    outcome.error = code::kBootLoaderGone;
  } else if (result.failedStep == UpdateStep::BootLoaderInUse) {
    outcome.error = code::kBootLoaderTaken;
    outcome.inUse = true;
  } else if (!result.updateOk) {
    // A failed run is a failure whatever comes back: no wait for the verdict. Its words and
    // code come from the run's record.
    outcome.failure = describeFailure(result);
    outcome.personFailure = describeFailure(result, words::language());
    outcome.error = describeFailedStep(result.failedStep);
  } else {
    // Fills in the error, or sets interrupted, through the reference; false alone does not tell
    // which of the two it was.
    outcome.ok = judgeAfterRun(outcome, result.target);
  }
  phase_ = Phase::Idle;
  // Covers the check as well: a run of 12 s followed by the 5 s check is reported as 17 s.
  outcome.seconds = (GetTickCount() - started) / 1000.0;
  return outcome;
}

bool Session::judgeAfterRun(Outcome& outcome, const RunTarget& target) {
  // After "run APROM" the chip restarts: its boot loader leaves and the controller returns in
  // normal use. The verdict is the window's, kResultAfterRunMs after the run; the terminal
  // says meanwhile when the controller is back, but a controller that drops out again before
  // the verdict is a failure here as there.
  const DWORD ran = GetTickCount();
  DWORD lastLook = ran;
  bool saidBack = false;
  for (;;) {
    letEventsThrough();
    if (interrupted_) {
      outcome.interrupted = true;
      return false;
    }
    // Fixed before the devices are listed, so the verdict rests on a list taken after the time was
    // up, not on one from up to 500 ms earlier.
    const bool last = passed(ran, kResultAfterRunMs);
    if (watch_->takeChange() || passed(lastLook, kLookAgainMs) || last) {
      lastLook = GetTickCount();
      const std::vector<platform::InterfaceAccess> attached = platform::interfaceAccess();
      const TargetNow now = lookAtTarget(target, attached);
      // The controller must be back and its boot loader gone. saidBack keeps the event to one,
      // even if the controller drops out and returns.
      if (now.padBack && !now.loaderThere && !saidBack) {
        saidBack = true;
        output_.event(
            "controllerBack", {},
            output_.oneLinePerRun() ? "" : words::tr("The controller is back in normal use."));
      }
      if (last) {
        // The first argument is true because updateOne calls this only after a run that succeeded;
        // what is left to judge is what is attached now.
        switch (judgeRun(true, target, attached)) {
          case RunVerdict::Success:
            return true;
          case RunVerdict::StayedInBootLoader:
            outcome.error = code::kStayedInBootLoader;
            break;
          case RunVerdict::ControllerNotBack:
          case RunVerdict::RunFailed:
            // Separates a controller that is attached but may not be opened by this user from one
            // that did not return: the first needs a change of permissions, so the hint goes
            // along.
            if (!platform::interfacesWithoutAccess(kPadVendorId, kPadProductId).empty()) {
              outcome.error = code::kBackWithoutAccess;
              outcome.failure = platform::accessHint();
              outcome.personFailure = platform::accessHint(words::language());
            } else {
              outcome.error = code::kNotBack;
            }
            break;
        }
        return false;
      }
    }
    Sleep(kSliceMs);
  }
}

// Collects the fields for scripts first, then words the outcome for a person: one line in a batch,
// a sentence or an error otherwise. Fields without a value are left out rather than sent empty.
void Session::reportOutcome(const Outcome& outcome) {
  QJsonObject fields{{"result", outcome.interrupted ? "interrupted"
                                : outcome.ok        ? "success"
                                                    : "failure"},
                     {"seconds", roundedSeconds(outcome.seconds)}};
  if (!outcome.identification.empty())
    fields.insert("identification", QString::fromStdString(outcome.identification));
  if (outcome.identified) fields.insert("variant", outcome.variant);
  if (!outcome.ok && !outcome.interrupted) {
    fields.insert(
        "code", QString::fromUtf8(outcome.error.code.data(), qsizetype(outcome.error.code.size())));
    fields.insert("message",
                  QString::fromStdString(wordsThenDetail(outcome.error, outcome.failure)));
    if (!outcome.failure.empty()) fields.insert("step", QString::fromStdString(outcome.failure));
    fields.insert("bytesAcknowledged", qint64(outcome.bytesAcknowledged));
  }
  // Stands outside the failure block, so an interrupted run also tells the step it had reached
  // when one was recorded.
  if (*outcome.step != '\0') fields.insert("stepCode", outcome.step);
  if (!outcome.ok) fields.insert("apromMayBeErased", outcome.apromMayBeErased);

  // Unknown parts become "?" so the line keeps its shape: a boot loader that never identified
  // itself starts with "?  variant ?".
  if (options_.batch) {
    const std::string identification =
        outcome.identification.empty() ? "?" : outcome.identification;
    const std::string variant = words::format(
        words::tr("variant {number}"),
        {words::Value("number", outcome.identified ? std::to_string(outcome.variant) : "?")});
    const std::string result =
        outcome.interrupted ? std::string(words::tr("interrupted"))
        : outcome.ok
            ? std::string(words::tr("success"))
            : words::format(words::tr("failed: {error}"),
                            {words::Value("error", personWordsThenDetail(outcome.error,
                                                                         outcome.personFailure))});
    output_.event(
        "controller", fields,
        identification + "  " + variant + "  " + result + "  " + seconds(outcome.seconds));
    return;
  }
  if (outcome.interrupted) {
    output_.event("result", fields, {});
    // If no signal ended the connection, the update had already run and only the check was cut
    // short. Otherwise the code depends on whether APROM may have been erased.
    output_.error(!connectionEnded_          ? code::kInterruptedAfterUpdate
                  : outcome.apromMayBeErased ? code::kInterruptedWriting
                                             : code::kInterruptedBeforeWrite,
                  {});
  } else if (outcome.ok) {
    output_.event("result", fields,
                  words::format(words::tr("Update succeeded: the controller is back in normal "
                                          "use ({seconds})."),
                                {words::Value("seconds", seconds(outcome.seconds))}));
  } else {
    output_.event("result", fields, {});
    output_.error(outcome.error, outcome.failure, {}, {}, {outcome.personFailure, {}});
  }
}

// The paths go out twice, joined by commas for a person and as an array for scripts. The hint
// likewise: the plain one for the record, the one in the user's language for the terminal.
int Session::noPermission(const std::vector<std::string>& nodes) {
  std::string list;
  QJsonArray array;
  for (const std::string& node : nodes) {
    list += (list.empty() ? "" : ", ") + node;
    array.append(QString::fromStdString(node));
  }
  const std::string hint = platform::accessHint();
  output_.error(code::kNoPermission, list,
                {{"nodes", array}, {"hint", QString::fromStdString(hint)}}, hint,
                {{}, platform::accessHint(words::language())});
  return kExitNoPermission;
}

ExitCode exitCodeForSignal(int signalNumber) {
  switch (signalNumber) {
    case SIGTERM:
      return kExitTerminated;
    case SIGHUP:
      return kExitHangUp;
    // Also answers 0, the value endingSignal_ keeps when a batch ends through finishThenStop_
    // without a signal that stopped it.
    default:
      return kExitInterrupted;
  }
}

int Session::interruptedExitCode() const {
  return exitCodeForSignal(endingSignal_);
}

// node is empty when the wait met the claimed boot loader, and a comma-separated list when
// status() calls this.
int Session::loaderInUse(const std::string& node) {
  output_.error(code::kLoaderInUse, node, {{"inUse", true}});
  return kExitLoaderInUse;
}

// Hands exitCode back unchanged, so each way out of a batch can print the summary and return in
// one statement. A postponed Ctrl-C counts as interrupted here too.
int Session::endBatch(int updated, int failed, int exitCode) {
  output_.event(
      "summary",
      {{"updated", updated}, {"failed", failed}, {"interrupted", interrupted_ || finishThenStop_}},
      words::format(words::tr("Batch: {updated} updated, {failed} failed."),
                    {words::Value("updated", std::to_string(updated)),
                     words::Value("failed", std::to_string(failed))}));
  return exitCode;
}

bool refusedForTestFirmware(Output& output) {
  // Logged before the test, so the log entry does not depend on whether this build refuses.
  logTestFirmwareAtStart();
  if (!testFirmwareBlocked()) return false;
  // The same words as the window's refusal, to the letter.
  output.error(ErrorWords{code::kTestFirmware.code, kTestFirmwareMessage}, {},
               {{"testFirmware", true}});
  return true;
}

// A single update leaves the loop after one controller. A batch goes on until a signal, a timeout,
// a claimed boot loader or a missing permission ends it, and then leaves through endBatch.
int Session::update() {
  // Before anything else: a build that may not program sends nothing, and waits for nothing.
  if (refusedForTestFirmware(output_)) return kExitUpdateFailed;
  watch_ = std::make_unique<DeviceWatch>();
  int updated = 0, failed = 0;
  bool first = true;
  for (;;) {
    // A worker of a --parallel run is handed its boot loader: runUpdate opens that one.
    if (!options_.workerPath.empty()) found_ = Place{options_.workerPath, options_.workerPort};
    const Found found = options_.workerPath.empty() ? waitForBootLoader(first) : Found::BootLoader;
    if (found == Found::Interrupted) {
      if (!options_.batch) {
        output_.error(code::kInterruptedWaiting, {});
        return interruptedExitCode();
      }
      return endBatch(updated, failed, interruptedExitCode());
    }
    if (found == Found::InUse) {
      const int code = loaderInUse({});
      return options_.batch ? endBatch(updated, failed, code) : code;
    }
    if (found == Found::NoPermission) {
      const int code = noPermission(deniedNodes_);
      return options_.batch ? endBatch(updated, failed, code) : code;
    }
    if (found == Found::TimedOut) {
      // A timeout is the normal end of a batch that has handled a controller: 2 updated and 0
      // failed exits with success, 2 and 1 with failure. With none handled it is an error, as in a
      // single update. waitSeconds is set here, since TimedOut is returned only then.
      if (!options_.batch || updated + failed == 0) {
        output_.error(code::kNoBootLoader, std::to_string(*options_.waitSeconds) + " s");
        return options_.batch ? endBatch(updated, failed, kExitNoBootLoader) : kExitNoBootLoader;
      }
      return endBatch(updated, failed, failed == 0 ? kExitSuccess : kExitUpdateFailed);
    }
    first = false;
    // The events that follow carry this device until clearDevice, which a batch calls before it
    // waits for the next controller.
    output_.setDevice({found_.path, found_.port, kLoaderVendorId, kLoaderProductId, {}, {}});
    output_.event("found", {},
                  options_.batch
                      ? ""
                      : words::tr("Boot loader found: updating. Do not remove the controller!"));

    const Outcome outcome = updateOne();
    reportOutcome(outcome);
    if (!options_.batch) {
      if (outcome.interrupted) return interruptedExitCode();
      if (outcome.inUse) return kExitLoaderInUse;  // as when it was claimed before it was found
      return outcome.ok ? kExitSuccess : kExitUpdateFailed;
    }
    output_.clearDevice();
    (outcome.ok ? updated : failed) += 1;
    // After a success the result check has seen the boot loader leave its port; after a
    // failure it may still be there, and must not be taken for the next controller.
    if (!outcome.ok) mustLeave_.push_back(found_);
    // Checked after counting, so the controller that was in progress is part of the summary.
    if (interrupted_ || finishThenStop_) return endBatch(updated, failed, interruptedExitCode());
    output_.note(words::tr("Waiting for the next controller."));
  }
}

}  // namespace flash
