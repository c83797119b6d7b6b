// The build's check of one firmware text against its row of the variant table, before the
// text is embedded into the updater. Built on the updater's own Intel HEX reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/hardware_variants.h"

struct FirmwareFault {
  std::size_t line;  // counted from 1: where the broken rule applies
  std::string rule;  // what is wrong, in one line
};

// What the check found out about a text that passed: information, not rules. The checksum
// the boot loader reports after programming is the variant table's, given with the vendor's
// texts; it is not a function of the bytes, so the byte sums are only shown beside it.
struct FirmwareFacts {
  std::uint32_t size = 0;
  std::uint32_t lengthField = 0;  // what the first update packet announces
  std::uint16_t streamSum = 0;    // 16-bit sum of the bytes below the length field
  std::uint16_t fullSum = 0;      // 16-bit sum of all N bytes
  bool carriesTestMark = false;   // test firmware (update/test_firmware_mark.h)
};

// The first rule `text` breaks, in this order, or nothing when it is fit to embed:
//   - it holds only upper-case records with LF line ends (what the embedding can carry);
//   - the updater's reader reads it (record form, record checksums, an end-of-file record);
//   - its data start at the chip's APROM start, lie inside APROM, leave no gap and do not
//     overlap;
//   - it holds as many bytes as the variant table says.
// When it passes and `facts` is given, `facts` says what the text holds.
std::optional<FirmwareFault> checkFirmwareText(std::string_view text,
                                               const HardwareVariant& variant,
                                               FirmwareFacts* facts = nullptr);
