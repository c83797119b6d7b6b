#include "flash/error_codes.h"

#include "platform/platform.h"
#include "words/words.h"

namespace flash {
namespace {

constexpr ErrorWords kNoAnswer{"no-answer", WORDS_MARK("the boot loader did not answer")};
constexpr ErrorWords kNoPartId{"no-part-id", WORDS_MARK("the chip did not say its part number")};
constexpr ErrorWords kFlashSize{"flash-size",
                                WORDS_MARK("the boot loader did not take the flash size")};
constexpr ErrorWords kWriteFailed{
    "write-failed", WORDS_MARK("a packet could not be sent to the controller during programming")};
constexpr ErrorWords kNoReply{"no-reply",
                              WORDS_MARK("the controller stopped answering during programming")};
constexpr ErrorWords kUpdateFailed{"update-failed", WORDS_MARK("the update failed")};

}  // namespace

// A switch with no default: a step added to the run without words here does not compile.
ErrorWords describeFailedStep(UpdateStep step) {
  switch (step) {
    case UpdateStep::Sync:
      return kNoAnswer;
    case UpdateStep::GetVersion:
      return {"no-version", WORDS_MARK("the boot loader did not say its version")};
    case UpdateStep::UnknownIdentification:
      return {"unknown-hardware",
              WORDS_MARK("the boot loader names hardware this updater has no firmware for")};
    case UpdateStep::UnsupportedLoaderVersion:
      return {"unsupported-boot-loader",
              WORDS_MARK("this boot loader's version is one the updater does not know")};
    case UpdateStep::GetPartId:
    case UpdateStep::NoPartId:
      return kNoPartId;
    case UpdateStep::ReadConfiguration:
      return {"no-configuration", WORDS_MARK("the chip did not give its configuration")};
    case UpdateStep::SendFlashSize:
    case UpdateStep::FlashSizeReply:
      return kFlashSize;
    case UpdateStep::LoadImage:
      return {kUpdateFailed.code,
              WORDS_MARK("the firmware this program carries could not be read")};
    case UpdateStep::StreamSync:
      return {"programming-no-answer",
              WORDS_MARK("the boot loader stopped answering before programming")};
    case UpdateStep::FirstPacketWrite:
    case UpdateStep::ContinuationWrite:
    case UpdateStep::ResendRequest:
      return kWriteFailed;
    case UpdateStep::FirstPacketReply:
    case UpdateStep::ContinuationReply:
      return kNoReply;
    case UpdateStep::ResendLimit:
      return {"resent-too-often",
              WORDS_MARK("the controller kept asking for the same packet again")};
    case UpdateStep::ReadChecksum:
      return {"checksum-unread",
              WORDS_MARK("the controller did not report the checksum of what it wrote")};
    case UpdateStep::ChecksumMismatch:
      return {"checksum-mismatch",
              WORDS_MARK("what the controller wrote differs from the firmware")};
    case UpdateStep::NoBootLoader:
      return code::kBootLoaderGone;
    case UpdateStep::BootLoaderInUse:
      return code::kBootLoaderTaken;
    case UpdateStep::None:
      break;  // a run that failed without naming its step: say no more than that
  }
  return kUpdateFailed;
}

std::optional<std::string> personWordsOfFailure(std::string_view code, std::string_view stepCode,
                                                bool gaveStep, std::uint32_t bytesAcknowledged) {
  // A run that stopped at a step: the same words and detail as the worker's own (describeFailedStep
  // and describeFailure of that step), as long as its code is that step's.
  for (int value = int(UpdateStep::NoBootLoader); value <= int(UpdateStep::ChecksumMismatch);
       ++value) {
    const auto step = static_cast<UpdateStep>(value);
    if (stepCode != updateStepCode(step)) continue;
    const ErrorWords error = describeFailedStep(step);
    if (error.code != code) return std::nullopt;
    return personWordsThenDetail(
        error, gaveStep ? describeFailure(step, bytesAcknowledged, words::language()) : "");
  }
  if (!stepCode.empty()) return std::nullopt;
  // A run whose every step went well, judged after it.
  if (code == code::kStayedInBootLoader.code) return words::trText(code::kStayedInBootLoader.words);
  if (code == code::kNotBack.code) return words::trText(code::kNotBack.words);
  if (code == code::kBackWithoutAccess.code)
    return personWordsThenDetail(code::kBackWithoutAccess,
                                 gaveStep ? platform::accessHint(words::language()) : "");
  return std::nullopt;
}

// An empty detail leaves no empty brackets behind. With kNoBootLoader and the detail "30 s" the
// text is "no boot loader came within the wait (30 s)".
std::string wordsThenDetail(const ErrorWords& error, std::string_view detail) {
  std::string text(error.words);
  if (!detail.empty()) text += " (" + std::string(detail) + ")";
  return text;
}

std::string personWordsThenDetail(const ErrorWords& error, std::string_view detail) {
  std::string text = words::trText(error.words);
  if (!detail.empty()) text += " (" + std::string(detail) + ")";
  return text;
}

}  // namespace flash
