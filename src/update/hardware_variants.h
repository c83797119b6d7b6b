// The hardware variants the updater knows, in one table: the marker that the boot loader's
// identification text carries, the embedded firmware text each variant takes, that image's
// size, the checksum the boot loader reports after programming it, and the window caption.
//
// This is the one place that holds these values. The connect sequence, the programming run
// and the pairing of the embedded texts with their variants read it; so do the build's
// firmware check and tools/gen_firmware, which compile this file on their own: it uses neither
// Qt nor the updater state.
#pragma once

#include <cstdint>
#include <span>

struct HardwareVariant {
  char marker;                     // 8th character of the identification text
  std::uint8_t variantIndex;       // which embedded image
  std::uint16_t expectedChecksum;  // what the boot loader reports after programming it
  const char* caption;             // the window caption while this hardware is connected
  const char* textName;            // the firmware text's file name
  std::uint32_t imageSize;         // N: the bytes from the start address to the image's end
  // The boot loaders of this hardware are told one byte less than the image holds (all N
  // bytes are still sent); their stream checksum then covers N - 1 bytes.
  bool lengthOneShort;
};

inline constexpr const char* kIdentificationPrefix = "QLW3847";  // then the marker

// Where every image starts on the chip, and how much APROM flash the chip has.
inline constexpr std::uint32_t kApromStart = 0;
inline constexpr std::uint32_t kApromSize = 0x20000;  // 128 KiB

// The four variants, in the order 8, 15, 16, 17.
std::span<const HardwareVariant> hardwareVariants();

// The variant of an identification text, or nullptr when the text is not one we know.
const HardwareVariant* findVariant(const std::uint8_t* identification);

// The variant with that index, or nullptr.
const HardwareVariant* variantByIndex(std::uint8_t variantIndex);

// The length the first update packet announces for an image of `size` bytes.
std::uint32_t lengthField(const HardwareVariant& variant, std::uint32_t size);
