// What each half of the windows backend holds alive, for liveObjects().
//
// The updater keeps handles as 32-bit values (platform.h); this program is 64-bit, and its
// real HANDLEs are pointers. So every real object handed out is entered in a table under a
// value of its own (platform::HandleTable, platform/common/call_rules.h), and each call looks
// its value up.
#pragma once

namespace windows_backend {

int liveDeviceHandles();
int liveEvents();

}  // namespace windows_backend
