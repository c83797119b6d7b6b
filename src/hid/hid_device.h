// Finding and opening HID devices by vendor and product ID.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Walks the HID interfaces (indices 0..254) and opens the first one whose attributes carry
// both IDs, for reading and writing with overlapped I/O. Returns the open handle (the caller
// closes it) or 0 when none matched. Everything else it opened or allocated is released.
HANDLE openHidDevice(std::int32_t vendorId, std::int32_t productId);

// The same, for a connection: the device is also claimed for this program (LockDevice) before
// its handle is returned, and one that another program has claimed is passed over, as if it
// were not there, with nothing sent to it. `*claimedElsewhere`, if given, tells whether a
// matching device was passed over for that reason; `*openedPath`, if given, receives the path
// of the interface that was opened.
HANDLE openClaimedHidDevice(std::int32_t vendorId, std::int32_t productId,
                            bool* claimedElsewhere = nullptr, std::string* openedPath = nullptr);

// The same for the interface at `path` alone: 0 when it is not there, carries other IDs, or
// another program has claimed it (`*claimedElsewhere` then true).
HANDLE openClaimedHidPath(const std::string& path, std::int32_t vendorId, std::int32_t productId,
                          bool* claimedElsewhere = nullptr);

inline constexpr std::int32_t kLoaderVendorId = 0x0416;
inline constexpr std::int32_t kLoaderProductId = 0xA316;
inline constexpr std::int32_t kPadVendorId = 0x054C;
inline constexpr std::int32_t kPadProductId = 0x05C4;
