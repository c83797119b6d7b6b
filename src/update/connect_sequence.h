// The first half of an Update run: brings the packet numbering into step with the boot
// loader, identifies the hardware variant, checks the chip and loads the variant's image.
#pragma once

#include <cstdint>
#include <string>

#include "update/update_view.h"

// One row of the table that maps the boot loader's identification text to the hardware
// variant: which image it takes and what the loader reports after programming it.
struct HardwareVariant {
  char marker;                     // 8th character of the identification text
  std::uint8_t variantIndex;       // which embedded image
  std::uint16_t expectedChecksum;  // what the boot loader reports after programming it
  const char* caption;             // the window caption while this hardware is connected
};

inline constexpr const char* kDefaultCaption = "Quellpad V3.0 20180309";
inline constexpr const char* kIdentificationPrefix = "QLW3847";  // then the marker
inline constexpr const char* kDefaultHexFileName = "QLM7T248_V10_20150203_A34A.hex";

// The variant of an identification text, or nullptr when the text is not one we know.
const HardwareVariant* findVariant(const std::uint8_t* identification);

// Runs on an open boot loader with packetNumber 1 and currentCommand 0xA6. True when the
// image of the identified variant has been loaded; on failure the connection is ended.
bool connectToLoader(UpdateView& view);
