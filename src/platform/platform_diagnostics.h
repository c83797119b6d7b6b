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

// How many times a caller changed the buffer of a write before that write had completed (or
// been cancelled and awaited), which Windows forbids: it reads the buffer until then. Counted
// by the common part over a device backend (emulated, Linux), which compares the buffer with
// its bytes at the write's start when the write ends; the windows backend does not tell.
int writeBuffersChangedWhilePending();

}  // namespace platform
