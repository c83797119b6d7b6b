// The first half of an Update run: brings the packet numbering into step with the boot
// loader, identifies the hardware variant, checks the chip and loads the variant's image.
#pragma once

#include "update/hardware_variants.h"
#include "update/update_view.h"

inline constexpr const char* kDefaultCaption = "Quellpad V3.0 20180309";
inline constexpr const char* kDefaultHexFileName = "QLM7T248_V10_20150203_A34A.hex";

// Runs on an open boot loader with packetNumber 1 and currentCommand 0xA6. True when the
// image of the identified variant has been loaded; on failure the connection is ended.
bool connectToLoader(UpdateView& view);
