// The guard in front of every Update run: a build whose firmware texts are the test texts
// (filler written by tools/gen_firmware) must not program a real controller, which would then
// do nothing until real firmware reaches it through its boot loader. Every front end asks
// before a run starts, so that no packet reaches the boot loader, and shows the message below
// when the answer is no.
#pragma once

#include <string_view>

// Set to 1 in the environment, it lets a test build program a real controller all the same
// (the end-to-end tests do, against the virtual controller behind a faked hidraw node).
inline constexpr const char* kAllowTestFirmwareVariable = "QUELLPAD_ALLOW_TEST_FIRMWARE";

// The decision: blocked when the build carries test firmware, the backend reaches real
// devices, and `allowValue` (the variable's value, or nullptr when unset) is not "1".
bool testFirmwareBlocked(bool carriesTestFirmware, bool reachesRealDevices, const char* allowValue);

// The decision for this build, this backend and this process's environment.
bool testFirmwareBlocked();

// What the user is told when a run is refused: a title and the text.
inline constexpr std::string_view kTestFirmwareTitle = "Test firmware";
inline constexpr std::string_view kTestFirmwareMessage =
    "This updater was built with test firmware. Programming it would leave the controller "
    "without working firmware, so nothing was sent to the controller.\n\n"
    "To update a controller, build the updater with the vendor's firmware texts:\n"
    "    make run FIRMWARE_DIR=/path/to/texts";

// Says in the log, at start, that this build carries test firmware (and nothing otherwise).
void logTestFirmwareAtStart();
