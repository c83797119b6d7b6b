#include "flash/error_codes.h"

namespace flash {
namespace {

struct StepWords {
  std::string_view step;  // how the logged line begins after its "... failed: "
  ErrorWords error;
};

// Longer steps first where one begins with another ("sync (twice)" before "sync").
constexpr StepWords kConnectSteps[] = {
    {"sync", {"no-answer", "the boot loader did not answer"}},
    {"get version", {"no-version", "the boot loader did not say its version"}},
    {"unknown identification text",
     {"unknown-hardware", "the boot loader names hardware this updater has no firmware for"}},
    {"unsupported boot loader version",
     {"unsupported-boot-loader", "this boot loader's version is one the updater does not know"}},
    {"get part ID", {"no-part-id", "the chip did not say its part number"}},
    {"chip reports no part ID", {"no-part-id", "the chip did not say its part number"}},
    {"read configuration", {"no-configuration", "the chip did not give its configuration"}},
    {"send flash size", {"flash-size", "the boot loader did not take the flash size"}},
    {"flash size reply", {"flash-size", "the boot loader did not take the flash size"}},
};

constexpr StepWords kProgrammingSteps[] = {
    {"sync", {"programming-no-answer", "the boot loader stopped answering before programming"}},
    {"first packet write",
     {"write-failed", "a packet could not be sent to the controller during programming"}},
    {"continuation write",
     {"write-failed", "a packet could not be sent to the controller during programming"}},
    {"resend request",
     {"write-failed", "a packet could not be sent to the controller during programming"}},
    {"first packet reply", {"no-reply", "the controller stopped answering during programming"}},
    {"continuation reply", {"no-reply", "the controller stopped answering during programming"}},
    {"continuation resent",
     {"resent-too-often", "the controller kept asking for the same packet again"}},
    {"read checksum",
     {"checksum-unread", "the controller did not report the checksum of what it wrote"}},
    {"checksum mismatch",
     {"checksum-mismatch", "what the controller wrote differs from the firmware"}},
};

constexpr ErrorWords kUnknownStep{"update-failed", "the update failed"};

template <std::size_t N>
const ErrorWords* find(const StepWords (&table)[N], std::string_view step) {
  for (const StepWords& entry : table)
    if (step.starts_with(entry.step)) return &entry.error;
  return nullptr;
}

}  // namespace

ErrorWords describeFailedStep(std::string_view loggedStep) {
  constexpr std::string_view kConnect = "connect failed: ";
  constexpr std::string_view kProgramming = "programming failed: ";
  const ErrorWords* found = nullptr;
  if (loggedStep.starts_with(kConnect))
    found = find(kConnectSteps, loggedStep.substr(kConnect.size()));
  else if (loggedStep.starts_with(kProgramming))
    found = find(kProgrammingSteps, loggedStep.substr(kProgramming.size()));
  return found != nullptr ? *found : kUnknownStep;
}

std::string wordsThenDetail(const ErrorWords& error, std::string_view detail) {
  std::string text(error.words);
  if (!detail.empty()) text += " (" + std::string(detail) + ")";
  return text;
}

}  // namespace flash
