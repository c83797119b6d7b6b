// The whole of an Update run, for any front end: open the boot loader, the connect sequence,
// the programming run, the end of the connection. The run reaches its front end only through
// UpdateView and tells its outcome in one record; the front end reads the record, not the
// log and not the progress bar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/run_verdict.h"
#include "update/update_view.h"

// The step at which a run stopped. The names from updateStepCode are stable: scripts read them.
enum class UpdateStep {
  None,  // nothing failed
  // opening
  NoBootLoader,
  BootLoaderInUse,  // another program has claimed it: nothing was sent
  // the connect sequence
  Sync,
  GetVersion,
  UnknownIdentification,
  UnsupportedLoaderVersion,
  GetPartId,
  NoPartId,
  ReadConfiguration,
  SendFlashSize,
  FlashSizeReply,
  LoadImage,
  // the programming run
  StreamSync,
  FirstPacketWrite,
  FirstPacketReply,
  ContinuationWrite,
  ContinuationReply,
  ResendLimit,
  ResendRequest,
  ReadChecksum,
  ChecksumMismatch,
};

// "none", "noBootLoader", "getPartId", ...: one stable code per step, for machines (JSON).
const char* updateStepCode(UpdateStep step);
// The step in words, as the log names it ("get part ID").
const char* updateStepText(UpdateStep step);

struct UpdateResult {
  bool updateOk = false;  // the boot loader reported the expected checksum
  UpdateStep failedStep = UpdateStep::None;
  // A handler (a confirmed close, a signal) ended the connection; failedStep is where the run
  // stood then.
  bool endRequested = false;
  // The stream's first packet, which erases APROM, may have reached the chip: from here on a
  // run that does not succeed leaves a controller that does not start until updated again.
  bool apromMayBeErased = false;
  std::optional<std::uint16_t> reportedChecksum;  // once the boot loader has reported one
  std::uint16_t expectedChecksum = 0;             // the variant's; 0 before it is known
  std::optional<LoaderIdentity> loader;           // once the boot loader has told its version
  std::uint32_t bytesAcknowledged = 0;            // image bytes the boot loader took and verified
  // The boot loader the run opened and where it was, for the verdict (judgeRun); its
  // loaderPath is empty when none was opened.
  RunTarget target;
};

// A chip that cannot take a packet at all (an image larger than the flash it will program, a
// page that no longer takes writes) answers every try with a bad reply. One resend nearly
// always gets the stream going again; after this many in a row the run gives up rather than
// loop for ever with the bar stepping back and forth. The chip maker's own tool stops there too.
inline constexpr int kMaxResendsInARow = 10;

// The failure in the log's words: "connect failed: get part ID", "programming failed:
// continuation resent 10 times at byte 48". Empty for a run that did not fail.
// In `language` (a catalogue code) for a person; English, as the log and JSON have it, by
// default.
std::string describeFailure(const UpdateResult& result, std::string_view language = "en");
std::string describeFailure(UpdateStep step, std::uint32_t bytesAcknowledged,
                            std::string_view language = "en");

// Runs the whole Update on the boot loader attached now (the first one no other program has
// claimed) or, with `loaderPath` given, on that one alone, and leaves the connection ended
// (state.deviceHandle holds the invalid-handle value), state.updateOk and state.runFinished
// set. While it runs, state.runInProgress is set, the view's processPendingMessages is the
// pending-messages hook, and endConnectionFromHandler() is a request that the run carries out.
UpdateResult runUpdate(UpdateView& view, const std::string& loaderPath = {});
