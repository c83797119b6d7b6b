// What the platform layer holds alive right now. Tests use it to prove that the updater
// leaves nothing behind; the updater itself never looks at it.
#pragma once

namespace platform {

struct LiveObjects {
  int deviceHandles = 0;   // open device handles
  int events = 0;          // events not closed
  int deviceInfoSets = 0;  // device-information sets not destroyed
  int registrations = 0;   // device-notification registrations
};

LiveObjects liveObjects();

}  // namespace platform
