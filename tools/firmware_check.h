// The build's check of one firmware text against its row of the variant table, before the
// text is embedded into the updater. Built on the updater's own Intel HEX reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "update/hardware_variants.h"

struct FirmwareFault {
  std::size_t line;  // counted from 1: where the broken rule applies
  std::string rule;  // what is wrong, in one line
};

// The first rule `text` breaks, in this order, or nothing when it is fit to embed:
//   - it holds only upper-case records with LF line ends (what the embedding can carry);
//   - the updater's reader reads it (record form, record checksums, an end-of-file record);
//   - its data start at the chip's APROM start, lie inside APROM, leave no gap and do not
//     overlap;
//   - it holds as many bytes as the variant table says;
//   - when the variant's length field is one short, the last byte still reaches flash;
//   - the checksum that loaders from version 0x23 report at the end of the stream (over the
//     length field) and the one older loaders give for the read-checksum command (over all
//     bytes) are both the variant table's.
std::optional<FirmwareFault> checkFirmwareText(std::string_view text,
                                               const HardwareVariant& variant);
