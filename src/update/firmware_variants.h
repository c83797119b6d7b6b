// The four firmware images that travel inside the updater, as Intel HEX text.
//
// The texts are compiled into the program from src/update/firmware/*.hex (LF line ends);
// nothing is read from disk at run time. They are written by tools/gen_firmware, which trims
// each image so that the boot loader reports the variant's expected checksum after programming.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct FirmwareVariant {
  std::uint8_t variantIndex;  // as chosen by the connect sequence
  std::string_view memoName;  // Memo5, Memo6, Memo2, Memo7: the text's name
  std::string_view text;      // the whole Intel HEX text
};

// The four variants, in the order 8, 15, 16, 17.
std::span<const FirmwareVariant> firmwareVariants();

// The text of `variantIndex` (8 → Memo5, 15 → Memo6, 16 → Memo2, 17 → Memo7); none for any
// other value.
std::optional<std::string_view> firmwareText(std::uint8_t variantIndex);
