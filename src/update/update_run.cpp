/*
 * Carries out one firmware update, from opening the boot loader to ending the connection, and
 * turns the step where it stopped into a code or a sentence. Control runs in a line: claim and
 * open a device, connectToLoader, then programAprom, each entered only if nothing failed before
 * it, and then every path meets in the same closing steps. The outcome travels in one UpdateResult
 * passed through both phases. The device handle, packet number and run flags lie in the global
 * state instead, so one run must end before the next begins.
 */
#include "update/update_run.h"

#include "core/pending_messages.h"
#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "isp/isp_commands.h"
#include "isp/isp_packet.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "update/connect_sequence.h"
#include "update/programming_run.h"
#include "words/words.h"

namespace {

// Both pointers lead to string literals, so callers may keep them and must not free them. The text
// is the English original; translating it is left to describeFailure.
struct StepNames {
  const char* code;
  const char* text;
  bool connecting;  // a step of the connect sequence (else opening or programming)
};

StepNames namesOf(UpdateStep step) {
  switch (step) {
    case UpdateStep::None:
      return {"none", "", false};
    case UpdateStep::NoBootLoader:
      return {"noBootLoader", WORDS_MARK("no boot loader attached"), false};
    case UpdateStep::BootLoaderInUse:
      return {"bootLoaderInUse", WORDS_MARK("another updater is using the boot loader"), false};
    case UpdateStep::Sync:
      return {"sync", WORDS_MARK("sync"), true};
    case UpdateStep::GetVersion:
      return {"getVersion", WORDS_MARK("get version"), true};
    case UpdateStep::UnknownIdentification:
      return {"unknownIdentification", WORDS_MARK("unknown identification text"), true};
    case UpdateStep::UnsupportedLoaderVersion:
      return {"unsupportedLoaderVersion", WORDS_MARK("unsupported boot loader version"), true};
    case UpdateStep::GetPartId:
      return {"getPartId", WORDS_MARK("get part ID"), true};
    case UpdateStep::NoPartId:
      return {"noPartId", WORDS_MARK("chip reports no part ID"), true};
    case UpdateStep::ReadConfiguration:
      return {"readConfiguration", WORDS_MARK("read configuration"), true};
    case UpdateStep::SendFlashSize:
      return {"sendFlashSize", WORDS_MARK("send flash size"), true};
    case UpdateStep::FlashSizeReply:
      return {"flashSizeReply", WORDS_MARK("flash size reply"), true};
    case UpdateStep::LoadImage:
      return {"loadImage", WORDS_MARK("firmware image did not load"), true};
    case UpdateStep::StreamSync:
      return {"streamSync", WORDS_MARK("sync"), false};
    case UpdateStep::FirstPacketWrite:
      return {"firstPacketWrite", WORDS_MARK("first packet write"), false};
    case UpdateStep::FirstPacketReply:
      return {"firstPacketReply", WORDS_MARK("first packet reply"), false};
    case UpdateStep::ContinuationWrite:
      return {"continuationWrite", WORDS_MARK("continuation write"), false};
    case UpdateStep::ContinuationReply:
      return {"continuationReply", WORDS_MARK("continuation reply"), false};
    case UpdateStep::ResendLimit:
      return {"resendLimit", WORDS_MARK("continuation resent too often"), false};
    case UpdateStep::ResendRequest:
      return {"resendRequest", WORDS_MARK("resend request"), false};
    case UpdateStep::ReadChecksum:
      return {"readChecksum", WORDS_MARK("read checksum"), false};
    case UpdateStep::ChecksumMismatch:
      return {"checksumMismatch", WORDS_MARK("checksum mismatch"), false};
  }
  // The switch has no default, so that a compiler can warn when a new step lacks its names. This
  // line is reached only by a value that is none of the enumerators.
  return {"unknown", WORDS_MARK("unknown step"), false};
}

}  // namespace

const char* updateStepCode(UpdateStep step) {
  return namesOf(step).code;
}

// Stays English whatever the page or window speaks, since the run's log lines are built from it.
const char* updateStepText(UpdateStep step) {
  return namesOf(step).text;
}

std::string describeFailure(UpdateStep step, std::uint32_t bytesAcknowledged,
                            std::string_view language) {
  const StepNames names = namesOf(step);
  // For None this looks up an empty text, which the switch then leaves unused.
  const char* text = words::translate(language, names.text);
  switch (step) {
    case UpdateStep::None:
      return {};
    case UpdateStep::NoBootLoader:
    case UpdateStep::BootLoaderInUse:
      return text;
    case UpdateStep::ResendLimit:
      // The count is the limit itself, not a counter from the run: the step is defined as having
      // reached that many resends in a row. The step's own short text is not used in this
      // sentence.
      return words::format(
          words::translate(language, WORDS_MARK("programming failed: continuation resent {count} "
                                                "times at byte {byte}")),
          {words::Value("count", std::to_string(kMaxResendsInARow)),
           words::Value("byte", std::to_string(bytesAcknowledged))});
    // The connecting flag picks the lead, which keeps apart steps that share a text: Sync gives
    // "connect failed: sync", StreamSync "programming failed: sync".
    default:
      return words::format(
          names.connecting ? words::translate(language, WORDS_MARK("connect failed: {step}"))
                           : words::translate(language, WORDS_MARK("programming failed: {step}")),
          {words::Value("step", text)});
  }
}

std::string describeFailure(const UpdateResult& result, std::string_view language) {
  return describeFailure(result.failedStep, result.bytesAcknowledged, language);
}

// The call returns only when the run is over; meanwhile the front end gets its turn through the
// hook. A failure is not thrown but kept as failedStep, so that the closing steps below run for it
// too.
UpdateResult runUpdate(UpdateView& view, const std::string& loaderPath) {
  UpdateResult result;
  // Set before any device is touched, because code outside the run goes by it:
  // quellpad_leaving_report, for one, builds a request only while it is set. An end request left
  // from an earlier run is dropped here, or it would count against this one.
  state.runInProgress = true;
  state.runFinished = false;
  state.endRequested = false;
  // What the last boot loader told must not pass for this one's.
  state.versionBytes = {};
  // The one hook for the whole run: image load, waits, and the stream between packets.
  std::function<void()> previousHook =
      setPendingMessagesHook([&view] { view.processPendingMessages(); });

  // A handle left in the state is closed before the new one is stored over it, which would lose
  // it. HANDLE{} is also the value that the test for a successful opening compares with.
  CloseHandle(state.deviceHandle);
  state.deviceHandle = HANDLE{};
  // The connection claims its boot loader for its whole life: a second program that finds it
  // claimed sends it nothing.
  bool claimedElsewhere = false;
  // Starts as the given path because openClaimedHidPath has no parameter for telling one; only the
  // search by vendor and product ID is handed this string to report what it found.
  std::string openedPath = loaderPath;
  state.deviceHandle =
      loaderPath.empty()
          ? openClaimedHidDevice(kLoaderVendorId, kLoaderProductId, &claimedElsewhere, &openedPath)
          : openClaimedHidPath(loaderPath, kLoaderVendorId, kLoaderProductId, &claimedElsewhere);
  const bool opened = state.deviceHandle != HANDLE{};
  if (opened) {
    // Where it is, and which controllers are not the one that will come back from it.
    result.target = targetOf(openedPath, platform::interfaceAccess());
    logInfo(lcIsp, "update: boot loader %s on port %s", openedPath.c_str(),
            result.target.loaderPort.empty() ? "(unknown)" : result.target.loaderPort.c_str());
  }
  // The claim flag is looked at only when nothing was opened, to tell a boot loader in use from
  // none at all.
  if (!opened) {
    result.failedStep = claimedElsewhere ? UpdateStep::BootLoaderInUse : UpdateStep::NoBootLoader;
    logInfo(lcIsp, "update: %s", updateStepText(result.failedStep));
  } else {
    // Packet number and command are set before connectToLoader starts, and set afresh before
    // programAprom: each phase begins at packet 1 under its own command.
    view.setProgress(1);
    state.packetNumber = 1;
    state.currentCommand = isp::kCmdGetVersion;
    view.bootLoaderOpened();
    result.failedStep = connectToLoader(view, result);
    // The image is loaded within the connect sequence, so its size may be read only after that has
    // succeeded. From here programAprom's answer replaces failedStep, and None then means that the
    // whole run succeeded.
    if (result.failedStep == UpdateStep::None) {
      view.streamBegins(state.imageInfo.size);
      view.setProgress(15);
      state.packetNumber = 1;
      state.currentCommand = isp::kCmdUpdateAprom;
      result.failedStep = programAprom(view, result);
    }
  }

  // The one exit: every run ends the connection here, once. "Run APROM" goes out if the
  // connect sequence completed, whatever the result.
  result.updateOk = result.failedStep == UpdateStep::None;
  result.endRequested = state.endRequested;
  if (result.endRequested) logInfo(lcIsp, "update: the connection was ended from outside");
  logInfo(lcIsp, "update %s", result.updateOk ? "succeeded" : "failed");
  // Stored before runFinished is raised, so whoever sees a finished run reads this run's outcome.
  // The start of the run does not reset it, so it says nothing of this run until then.
  state.updateOk = result.updateOk;
  state.runFinished = true;
  // A controller in normal use attached now did not come back from this run's chip, which has
  // not been told to start yet.
  if (opened) notePadsBefore(result.target, platform::interfaceAccess());
  disconnect();
  if (opened) view.setProgress(view.progress() + 1);
  state.runInProgress = false;
  // Put back last, so that waits while disconnecting still reach this view. The hook holds the
  // view by reference and must not outlive the call.
  setPendingMessagesHook(std::move(previousHook));
  return result;
}
