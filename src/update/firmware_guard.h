// The guard in front of every Update run: a build that carries test firmware (any text with the
// mark of update/test_firmware_mark.h, as everything tools/gen_firmware writes) must not
// program a real controller, which would then do nothing until real firmware reaches it
// through its boot loader. Every front end asks before a run starts, so that no packet reaches
// the boot loader, and shows the message below when the answer is no.
#pragma once

#include <string_view>

#include "words/words.h"

// Set to 1 in the environment, it lets a test build program a real controller all the same
// (the end-to-end tests do, against the virtual controller behind a faked hidraw node).
inline constexpr const char* kAllowTestFirmwareVariable = "QUELLPAD_ALLOW_TEST_FIRMWARE";

// The decision: blocked when the build carries test firmware, the backend reaches real
// devices, and `allowValue` (the variable's value, or nullptr when unset) is not "1".
bool testFirmwareBlocked(bool carriesTestFirmware, bool reachesRealDevices, const char* allowValue);

// The decision for this build, this backend and this process's environment.
bool testFirmwareBlocked();

// What the user is told, in the window and by quellpad-flash alike, in words for someone who
// installed the updater rather than built it (how to build with other firmware is the
// README's business). The refusal of a run: a title and the text.
inline constexpr std::string_view kTestFirmwareTitle = WORDS_MARK("Sample firmware only");
inline constexpr std::string_view kTestFirmwareMessage = WORDS_MARK(
    "This build of Quellpad Updater carries sample firmware only: test data that no controller "
    "can run. This build will not update a controller, so nothing was sent to yours.\n\n"
    "To update your controller, get the official build of Quellpad Updater.");
// The refusal's one button: it only closes the box.
inline constexpr std::string_view kTestFirmwareAnswer = WORDS_MARK("OK");
// The window's notice line, shown on every screen while a run would be refused.
inline constexpr std::string_view kTestFirmwareNotice = WORDS_MARK(
    "This build carries sample firmware only and will not update a controller. To update "
    "yours, get the official build of Quellpad Updater.");

// Says in the log, at start, that this build carries test firmware (and nothing otherwise).
void logTestFirmwareAtStart();
