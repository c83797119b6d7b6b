// The four firmware images that travel inside the updater, as Intel HEX text.
//
// The texts are compiled into the program from the folder the build names in
// QUELLPAD_FIRMWARE_DIR (by default src/update/firmware, LF line ends); nothing is read from
// disk at run time. (The page's module alone receives them after its start, from a file of its
// site that it checks against the build's digests: update/firmware_source.h.) The build checks each text against the variant table
// (update/hardware_variants.h) before it embeds it. Texts that carry the test-firmware mark
// (update/test_firmware_mark.h), as everything tools/gen_firmware writes does, are test
// firmware: filler that no controller can run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct FirmwareVariant {
  std::uint8_t variantIndex;  // as chosen by the connect sequence
  std::string_view memoName;  // Memo5, Memo6, Memo2, Memo7: the text's name
  std::string_view text;      // the whole Intel HEX text
  bool testFirmware;          // the text carries the test-firmware mark
};

// The four variants, in the order of the variant table (8, 15, 16, 17), each with the text
// the table names for it.
std::span<const FirmwareVariant> firmwareVariants();

// The text of `variantIndex` (8 → Memo5, 15 → Memo6, 16 → Memo2, 17 → Memo7); none for any
// other value.
std::optional<std::string_view> firmwareText(std::uint8_t variantIndex);

// True when any of the four texts is test firmware: the build can then program a controller
// with something it cannot run.
bool carriesTestFirmware();
