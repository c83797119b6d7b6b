/*
 * Decides whether an update run must be refused and logs that decision at start. The form without
 * arguments gathers the build, backend and environment facts and passes them to the other, which
 * depends on its arguments alone.
 */
#include "update/firmware_guard.h"

#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "platform/platform.h"
#include "update/firmware_variants.h"

bool testFirmwareBlocked(bool carriesTestFirmware, bool reachesRealDevices,
                         const char* allowValue) {
  // Only the exact text "1" lifts the block; unset, empty or "true" keeps it.
  const bool allowed = allowValue != nullptr && std::strcmp(allowValue, "1") == 0;
  return carriesTestFirmware && reachesRealDevices && !allowed;
}

bool testFirmwareBlocked() {
  return testFirmwareBlocked(carriesTestFirmware(), ReachesRealDevices(),
                             std::getenv(kAllowTestFirmwareVariable));
}

void logTestFirmwareAtStart() {
  if (!carriesTestFirmware()) return;
  logWarning(lcIsp, "this build carries test firmware, which no controller can run; %s",
             testFirmwareBlocked()
                 ? "updates are refused (QUELLPAD_ALLOW_TEST_FIRMWARE=1 allows them)"
                 : "updates are allowed");
}
