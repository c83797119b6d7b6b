// Counters shared between the common part's own files.
#pragma once

namespace platform {

int liveDeviceHandles();
int liveEvents();
int liveDeviceInfoSets();
int liveRegistrations();

}  // namespace platform
