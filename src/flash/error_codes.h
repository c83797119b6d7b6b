// What quellpad-flash says when something goes wrong: a stable code for scripts (the "code" of
// a JSON error and of a failed "result"), and plain words for a person, which come before the
// technical detail.
//
// The codes are part of the program's interface: the manual page lists them, and a code once
// given keeps its meaning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "words/words.h"

#include "update/update_run.h"

namespace flash {

struct ErrorWords {
  std::string_view code;   // e.g. "no-answer"
  std::string_view words;  // e.g. "the boot loader did not answer"
};

// The step at which a run failed, from the run's own record, as a code and plain words.
ErrorWords describeFailedStep(UpdateStep step);

// Errors that are not a step of the run.
namespace code {
inline constexpr ErrorWords kBootLoaderGone{
    "boot-loader-gone", WORDS_MARK("the boot loader went away before the update began")};
inline constexpr ErrorWords kBootLoaderTaken{
    "boot-loader-in-use",
    WORDS_MARK("another updater took the boot loader before the update began")};
inline constexpr ErrorWords kStayedInBootLoader{
    "stayed-in-boot-loader",
    WORDS_MARK("the controller stayed in its boot loader after the update")};
inline constexpr ErrorWords kNotBack{
    "not-back", WORDS_MARK("the controller did not come back in normal use within 5 s")};
inline constexpr ErrorWords kBackWithoutAccess{
    "back-without-access",
    WORDS_MARK("the controller is back in normal use, but this user may not open it to see that")};
inline constexpr ErrorWords kInterruptedWaiting{
    "interrupted-waiting", WORDS_MARK("interrupted while waiting for a boot loader")};
inline constexpr ErrorWords kInterruptedBeforeWrite{
    "interrupted-before-write",
    WORDS_MARK("interrupted: the boot-loader connection was ended before anything was written")};
inline constexpr ErrorWords kInterruptedWriting{
    "interrupted-writing",
    WORDS_MARK(
        "interrupted: the boot-loader connection was ended during programming; the controller will "
        "not work until it is updated again")};
inline constexpr ErrorWords kInterruptedAfterUpdate{
    "interrupted-after-update",
    WORDS_MARK("interrupted after the update, before the controller was seen back in normal use")};
inline constexpr ErrorWords kNoBootLoader{"no-boot-loader",
                                          WORDS_MARK("no boot loader came within the wait")};
inline constexpr ErrorWords kNoPermission{
    "no-permission", WORDS_MARK("a boot loader is attached, but this user may not open it")};
inline constexpr ErrorWords kNoPermissionListed{
    "no-permission", WORDS_MARK("this user may not open what is attached")};
inline constexpr ErrorWords kTestFirmware{
    "test-firmware", WORDS_MARK("this build carries test firmware and may not program")};
inline constexpr ErrorWords kProbeNotOpened{"probe-not-opened",
                                            WORDS_MARK("the boot loader could not be opened")};
inline constexpr ErrorWords kProbeNoAnswer{
    "probe-no-answer", WORDS_MARK("the boot loader did not answer when asked for its version")};
inline constexpr ErrorWords kProbeInUse{
    "probe-in-use", WORDS_MARK("another updater is using the controller; nothing was sent to it")};
inline constexpr ErrorWords kLoaderInUse{
    "in-use",
    WORDS_MARK(
        "another updater is using the controller: nothing was sent to it. Let that update finish, "
        "then try again")};
inline constexpr ErrorWords kProbeInterrupted{"probe-interrupted", WORDS_MARK("interrupted")};
// --parallel: the process updating one controller could not be started, or ended without
// telling the update's result.
inline constexpr ErrorWords kWorkerLost{
    "worker-lost", WORDS_MARK("the process updating this controller ended without a result")};
}  // namespace code

// The person's words of a failed run that a worker process reported in its JSON "result",
// whose words stay English: rebuilt in the user's language from its stable "code" and
// "stepCode", whether it gave a "step" (the run's failure in words), and its
// "bytesAcknowledged". The same words the worker would have printed for a person; nullopt
// for a code (or code and step) that no run gives, whose English message is all there is.
std::optional<std::string> personWordsOfFailure(std::string_view code, std::string_view stepCode,
                                                bool gaveStep, std::uint32_t bytesAcknowledged);

// "<words> (<detail>)", or the words alone when there is no detail.
// For a script and the log, which stay English.
std::string wordsThenDetail(const ErrorWords& error, std::string_view detail);
// The same in the user's language, for a person (the detail, a node or a number, as it is).
std::string personWordsThenDetail(const ErrorWords& error, std::string_view detail);

}  // namespace flash
