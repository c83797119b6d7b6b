// The second half of an Update run: streams the loaded image into the chip's APROM and
// compares the checksum the boot loader reports with the variant's.
#pragma once

#include "update/update_view.h"

inline constexpr int kProgressStreamCap = 539;

// Precondition: a successful connectToLoader, packetNumber 1, currentCommand 0xA0. True only
// when the boot loader reported the expected checksum. The caller ends the connection.
bool programAprom(UpdateView& view);
