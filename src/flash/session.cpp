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
#include "update/connect_sequence.h"
#include "update/firmware_guard.h"
#include "update/programming_run.h"

namespace flash {
namespace {

constexpr const char* kKeyInstructions =
    "Hold D-pad Right and L3, connect the controller with its USB cable, keep holding and press "
    "the reset key.";

bool present(std::int32_t vendorId, std::int32_t productId) {
  const HANDLE handle = openHidDevice(vendorId, productId);
  if (handle == HANDLE{}) return false;
  CloseHandle(handle);
  return true;
}

// The device node of the first attached interface with these IDs, as openHidDevice opens it.
std::string nodeOf(std::uint16_t vendorId, std::uint16_t productId) {
  for (const platform::InterfaceAccess& entry : platform::interfaceAccess())
    if (entry.vendorId == vendorId && entry.productId == productId) return entry.path;
  return {};
}

bool passed(DWORD since, std::uint64_t milliseconds) {
  return GetTickCount() - since >= milliseconds;
}

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", value);
  return text;
}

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
      return "a signal";
  }
}

// Between packets and while waiting: signals, device-change messages, timers.
void letPendingEventsThrough() {
  QCoreApplication::processEvents();
}

}  // namespace

Session::Session(Options options, Output& output)
    : options_(std::move(options)), output_(output), view_(output, [this] { letEventsThrough(); }) {
  output_.setOneLinePerRun(options_.batch);
  // What the window's constructor prepares for a run, and the same hook for the image loader.
  state.appDirectorySlash = QDir::currentPath().toStdString() + "/";
  state.loaderVersion = 0;
  state.connected = false;
  initExchange();
  setPendingMessagesHook(&letPendingEventsThrough);
  // A signal is seen while the exchange waits for a slow or silent boot loader, too.
  setExchangeWaitHook(&letPendingEventsThrough);
}

Session::~Session() {
  setExchangeWaitHook(nullptr);
  setPendingMessagesHook(nullptr);
  // As the window's close handler: ends any boot-loader connection still held.
  ::disconnect();
  state.deviceHandle = HANDLE{};
}

void Session::letEventsThrough() {
  letPendingEventsThrough();
}

int Session::run() {
  return options_.command == Options::Command::Status ? status() : update();
}

void Session::signalReceived(int signalNumber) {
  const bool inProgress = phase_ == Phase::Running || phase_ == Phase::Checking;
  if (!options_.batch && signalNumber == SIGINT && phase_ == Phase::Running &&
      view_.firstPacketMayHaveGone() && !askedBeforeStopping_ && !connectionEnded_) {
    askedBeforeStopping_ = true;
    output_.ask(
        "Ctrl-C: the firmware is being written. Stopping now leaves the controller without "
        "working firmware until it is updated again. Press Ctrl-C again to stop.");
    return;
  }
  if (options_.batch && inProgress && signalNumber == SIGINT && !finishThenStop_ &&
      !connectionEnded_) {
    finishThenStop_ = true;
    output_.note(
        "Ctrl-C: the batch ends once this controller is done. Ctrl-C again ends the boot-loader "
        "connection now.");
    return;
  }
  interrupted_ = true;
  if ((phase_ == Phase::Running || phase_ == Phase::Probing) && !connectionEnded_) {
    // As the window's close handler: the chip is told to start its application if it was
    // connected, the handle is closed, and the run's next exchange fails.
    connectionEnded_ = true;
    writtenWhenEnded_ = phase_ == Phase::Running && view_.firstPacketMayHaveGone();
    output_.note(std::string(signalName(signalNumber)) + ": ending the boot-loader connection.");
    ::disconnect();
    state.deviceHandle = HANDLE{};
  }
}

Session::Found Session::waitForBootLoader(bool previousMustLeave, bool announce) {
  const DWORD start = GetTickCount();
  DWORD lastLook = start;
  bool look = true;
  bool previousGone = !previousMustLeave;
  bool askedToUnplug = false;
  watch_->takeRemoval();
  for (;;) {
    letEventsThrough();
    if (interrupted_) return Found::Interrupted;
    if (watch_->takeChange() || passed(lastLook, kLookAgainMs)) look = true;
    if (look) {
      look = false;
      lastLook = GetTickCount();
      // The controller just updated may still be in its boot loader: it must go first (a
      // removal, or a look that finds no boot loader), so that it is not taken for the next.
      if (watch_->takeRemoval()) previousGone = true;
      const HANDLE handle = openHidDevice(kLoaderVendorId, kLoaderProductId);
      if (!previousGone) {
        previousGone = handle == HANDLE{};
        CloseHandle(handle);
        if (!previousGone && !askedToUnplug) {
          askedToUnplug = true;
          output_.note("The last controller is still in its boot loader: unplug it.");
        }
      } else if (handle != HANDLE{}) {
        state.deviceHandle = handle;  // held as the window holds it on its Ready screen
        return Found::BootLoader;
      }
      if (previousGone) {
        const std::vector<std::string> denied =
            platform::interfacesWithoutAccess(kLoaderVendorId, kLoaderProductId);
        if (!denied.empty()) {
          deniedNodes_ = denied;
          return Found::NoPermission;
        }
      }
      if (announce) {
        announce = false;
        const bool padAttached = present(kPadVendorId, kPadProductId);
        QJsonObject fields{{"controllerAttached", padAttached}};
        if (options_.waitSeconds) fields.insert("waitSeconds", int(*options_.waitSeconds));
        output_.event("waiting", fields, "Waiting for a boot loader.");
        output_.note(padAttached ? "A controller is attached in normal use: hold D-pad Right and "
                                   "L3 and press its reset key."
                                 : kKeyInstructions);
      }
    }
    if (options_.waitSeconds && passed(start, std::uint64_t{*options_.waitSeconds} * 1000))
      return Found::TimedOut;
    Sleep(kSliceMs);
  }
}

Session::Outcome Session::updateOne() {
  Outcome outcome;
  const DWORD started = GetTickCount();
  failureLog_.clear();
  connectionEnded_ = false;
  writtenWhenEnded_ = false;
  phase_ = Phase::Running;
  view_.startRun();

  // The window's Update click, step for step; every way out ends the connection.
  auto endRun = [](bool ok) {
    state.updateOk = ok;
    state.runFinished = true;
    ::disconnect();
  };
  state.runFinished = false;
  // The previous controller's text must not be shown for one that never answers.
  state.versionBytes = {};
  CloseHandle(state.deviceHandle);
  state.deviceHandle = HANDLE{};
  state.deviceHandle = openHidDevice(kLoaderVendorId, kLoaderProductId);
  bool ok = false;
  if (state.deviceHandle == HANDLE{}) {
    outcome.error = code::kBootLoaderGone;
    endRun(false);
  } else {
    view_.setProgress(1);
    state.packetNumber = 1;
    state.currentCommand = isp::kCmdGetVersion;
    ok = connectToLoader(view_);
    outcome.identified = !view_.caption().empty();
    if (ok && !connectionEnded_) {
      view_.streamBegins(state.imageInfo.size);
      view_.setProgress(15);
      state.packetNumber = 1;
      state.currentCommand = isp::kCmdUpdateAprom;
      ok = programAprom(view_);
    }
    // The run's own steps are over before "run APROM": a signal taken while that last write
    // waits must not end the connection a second time and turn a good update into an
    // interrupted one.
    phase_ = Phase::Checking;
    endRun(ok && !connectionEnded_);  // connected: "run APROM" starts the new firmware
  }
  view_.endRun();
  outcome.identification = printableIdentification(state.versionBytes);
  if (outcome.identified) outcome.variant = state.variantIndex;

  if (connectionEnded_) {
    outcome.interrupted = true;
  } else if (!ok) {
    if (outcome.error.code.empty()) {
      outcome.failure = failureLog_.failure();
      outcome.error = describeFailedStep(outcome.failure);
    }
  } else {
    phase_ = Phase::Checking;
    outcome.ok = controllerCameBack(outcome);
  }
  phase_ = Phase::Idle;
  outcome.seconds = (GetTickCount() - started) / 1000.0;
  return outcome;
}

bool Session::controllerCameBack(Outcome& outcome) {
  // After "run APROM" the chip restarts: its boot loader leaves and the controller returns in
  // normal use. Success needs both within 5 s, as the window's result timer decides; a
  // terminal need not wait out the 5 s once both have happened.
  const DWORD ran = GetTickCount();
  DWORD lastLook = ran;
  for (;;) {
    letEventsThrough();
    if (interrupted_) {
      outcome.interrupted = true;
      return false;
    }
    const bool last = passed(ran, kResultAfterRunMs);
    if (watch_->takeChange() || passed(lastLook, kLookAgainMs) || last) {
      lastLook = GetTickCount();
      const bool loaderThere = present(kLoaderVendorId, kLoaderProductId);
      if (!loaderThere && present(kPadVendorId, kPadProductId)) return true;
      if (last) {
        if (loaderThere) {
          outcome.error = code::kStayedInBootLoader;
        } else if (!platform::interfacesWithoutAccess(kPadVendorId, kPadProductId).empty()) {
          outcome.error = code::kBackWithoutAccess;
          outcome.failure = platform::accessHint();
        } else {
          outcome.error = code::kNotBack;
        }
        return false;
      }
    }
    Sleep(kSliceMs);
  }
}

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
  }

  if (options_.batch) {
    const std::string identification =
        outcome.identification.empty() ? "?" : outcome.identification;
    const std::string variant =
        outcome.identified ? "variant " + std::to_string(outcome.variant) : "variant ?";
    const std::string result = outcome.interrupted ? "interrupted"
                               : outcome.ok
                                   ? "success"
                                   : "failed: " + wordsThenDetail(outcome.error, outcome.failure);
    output_.event(
        "controller", fields,
        identification + "  " + variant + "  " + result + "  " + seconds(outcome.seconds));
    return;
  }
  if (outcome.interrupted) {
    output_.event("result", fields, {});
    output_.error(!connectionEnded_   ? code::kInterruptedAfterUpdate
                  : writtenWhenEnded_ ? code::kInterruptedWriting
                                      : code::kInterruptedBeforeWrite,
                  {});
  } else if (outcome.ok) {
    output_.event("result", fields,
                  "Update succeeded: the controller is back in normal use (" +
                      seconds(outcome.seconds) + ").");
  } else {
    output_.event("result", fields, {});
    output_.error(outcome.error, outcome.failure);
  }
}

int Session::noPermission(const std::vector<std::string>& nodes) {
  std::string list;
  QJsonArray array;
  for (const std::string& node : nodes) {
    list += (list.empty() ? "" : ", ") + node;
    array.append(QString::fromStdString(node));
  }
  const std::string hint = platform::accessHint();
  output_.error(code::kNoPermission, list,
                {{"nodes", array}, {"hint", QString::fromStdString(hint)}}, hint);
  return kExitNoPermission;
}

int Session::endBatch(int updated, int failed, int exitCode) {
  output_.event(
      "summary",
      {{"updated", updated}, {"failed", failed}, {"interrupted", interrupted_ || finishThenStop_}},
      "Batch: " + std::to_string(updated) + " updated, " + std::to_string(failed) + " failed.");
  return exitCode;
}

int Session::update() {
  // Before anything else: a build that may not program sends nothing, and waits for nothing.
  logTestFirmwareAtStart();
  if (testFirmwareBlocked()) {
    output_.error(code::kTestFirmware, {}, {{"testFirmware", true}}, kTestFirmwareMessage);
    return kExitUpdateFailed;
  }
  watch_ = std::make_unique<DeviceWatch>();
  int updated = 0, failed = 0;
  bool first = true;
  // After a success the result check has seen the boot loader leave; after a failure it may
  // still be the same one, which must not be taken for the next controller.
  bool previousMustLeave = false;
  for (;;) {
    const Found found = waitForBootLoader(previousMustLeave, first);
    if (found == Found::Interrupted) {
      if (!options_.batch) {
        output_.error(code::kInterruptedWaiting, {});
        return kExitInterrupted;
      }
      return endBatch(updated, failed, kExitInterrupted);
    }
    if (found == Found::NoPermission) {
      const int code = noPermission(deniedNodes_);
      return options_.batch ? endBatch(updated, failed, code) : code;
    }
    if (found == Found::TimedOut) {
      if (!options_.batch || updated + failed == 0) {
        output_.error(code::kNoBootLoader, std::to_string(*options_.waitSeconds) + " s");
        return options_.batch ? endBatch(updated, failed, kExitNoBootLoader) : kExitNoBootLoader;
      }
      return endBatch(updated, failed, failed == 0 ? kExitSuccess : kExitUpdateFailed);
    }
    first = false;
    output_.setDevice(
        {nodeOf(kLoaderVendorId, kLoaderProductId), kLoaderVendorId, kLoaderProductId, {}, {}});
    output_.event(
        "found", {},
        options_.batch ? "" : "Boot loader found: updating. Do not remove the controller!");

    const Outcome outcome = updateOne();
    reportOutcome(outcome);
    if (!options_.batch) {
      if (outcome.interrupted) return kExitInterrupted;
      return outcome.ok ? kExitSuccess : kExitUpdateFailed;
    }
    output_.clearDevice();
    (outcome.ok ? updated : failed) += 1;
    previousMustLeave = !outcome.ok;
    if (interrupted_ || finishThenStop_) return endBatch(updated, failed, kExitInterrupted);
    output_.note("Waiting for the next controller.");
  }
}

}  // namespace flash
