// The second half of an Update run: streams the loaded image into the chip's APROM and
// compares the checksum the boot loader reports with the variant's.
#pragma once

#include "update/update_run.h"
#include "update/update_view.h"

inline constexpr int kProgressStreamCap = 539;

// Part of runUpdate. Precondition: a successful connectToLoader, packetNumber 1,
// currentCommand 0xA0. UpdateStep::None only when the boot loader reported the expected
// checksum, else the step that failed; the checksum reported, whether APROM may have been
// erased and the bytes verified are recorded in `result`. The caller ends the connection.
UpdateStep programAprom(UpdateView& view, UpdateResult& result);
