// The first half of an Update run: brings the packet numbering into step with the boot
// loader, identifies the hardware variant, checks the chip and loads the variant's image.
#pragma once

#include "update/hardware_variants.h"
#include "update/update_run.h"
#include "update/update_view.h"

inline constexpr const char* kDefaultCaption = "Quellpad V3.0 20180309";
inline constexpr const char* kDefaultHexFileName = "QLM7T248_V10_20150203_A34A.hex";

// Part of runUpdate. Runs on an open boot loader with packetNumber 1 and currentCommand 0xA6.
// UpdateStep::None when the image of the identified variant has been loaded, else the step
// that failed; what the boot loader told is recorded in `result`. The caller ends the
// connection.
UpdateStep connectToLoader(UpdateView& view, UpdateResult& result);
