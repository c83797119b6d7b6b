// The updater's state: one record for the whole process.
//
// There is one boot-loader connection, one report in flight, one firmware image and one
// window at a time, and every part of the updater reads and writes these fields directly.
// They live in one record (not forty globals) so that a test can put everything back to its
// initial values with `resetUpdaterState()`. All fields belong to the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace form {
class UpdaterForm;
}

// Where the loaded APROM image lies on the chip.
struct ImageInfo {
  std::uint32_t startAddress = 0;
  std::uint32_t size = 0;
};

inline constexpr std::size_t kReportBufferSize = 256;  // only the first 65 bytes travel
inline constexpr std::size_t kReportSize = 65;         // report ID + 64-byte ISP packet
inline constexpr std::size_t kApromImageCapacity = 0x80000;

struct UpdaterState {
  // ---- window ----
  form::UpdaterForm* Form1 = nullptr;

  // ---- device link ----
  HANDLE deviceHandle{};  // 0: none; open; INVALID_HANDLE_VALUE after disconnect()
  OVERLAPPED writeOverlapped{};
  OVERLAPPED readOverlapped{};
  HEVENT writeEvent{};
  HEVENT readEvent{};
  DEV_BROADCAST_DEVICEINTERFACE_A notifyFilter{};
  HDEVNOTIFY notifyHandle{};

  // ---- report exchange and ISP packets ----
  std::array<std::uint8_t, kReportBufferSize> txReport{};
  std::array<std::uint8_t, kReportBufferSize> rxReport{};
  std::uint32_t packetNumber = 1;
  std::uint32_t currentCommand = 0;
  std::int32_t readStatus = 0;
  std::uint16_t txChecksum = 0;

  // ---- boot loader and chip, as learned by the connect sequence ----
  std::uint8_t loaderVersion = 0;
  std::array<std::uint8_t, 12> versionBytes{};
  std::uint8_t variantIndex = 0;
  std::uint16_t expectedChecksum = 0;
  std::uint32_t deviceId = 0;
  std::uint32_t flashSize = 0x11000;
  bool connected = false;

  // ---- firmware image ----
  std::array<std::uint8_t, kApromImageCapacity> apromImage{};
  ImageInfo imageInfo{};
  std::string apromPath;
  std::string appDirectorySlash;

  // ---- update run and screens ----
  bool updateOk = true;
  bool runFinished = false;
  bool captionChanged = false;
  std::int32_t frameIndex = 0;
  std::int32_t frameCount = 0;
  std::int32_t frameBase = 0;
  // Set from the Update click until the run has armed Timer3: device-change messages then
  // leave the boot-loader handle and the screen alone.
  bool runInProgress = false;
};

// The one instance.
extern UpdaterState state;

// Puts every field back to its value at program start (for tests).
void resetUpdaterState();
