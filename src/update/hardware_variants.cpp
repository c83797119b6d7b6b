/*
 * Holds the constant variant table and the lookups by identification text and by index. Both
 * return pointers into the table, which stay valid for the whole run and must not be freed.
 */
#include "update/hardware_variants.h"

#include <cstring>

namespace {

constexpr HardwareVariant kVariants[] = {
    {'0', 8, 0x2D7B, "Quellpad V3.0 20180309 30V31", "Memo5.hex", 82316, false},
    {'1', 15, 0xEB1A, "Quellpad V3.0 20180309 31V25", "Memo6.hex", 82180, true},
    {'2', 16, 0x2E08, "Quellpad V3.0 20180309 32V25", "Memo2.hex", 82316, false},
    {'3', 17, 0xEBA5, "Quellpad V3.0 20180309 33V18", "Memo7.hex", 82180, true},
};

}  // namespace

std::span<const HardwareVariant> hardwareVariants() {
  return kVariants;
}

const HardwareVariant* findVariant(const std::uint8_t* identification) {
  // Seven prefix bytes must match before the eighth picks the row, so the caller supplies at least
  // eight: "QLW38472" gives variant 16.
  if (std::memcmp(identification, kIdentificationPrefix, 7) != 0) return nullptr;
  for (const HardwareVariant& variant : kVariants)
    if (identification[7] == static_cast<std::uint8_t>(variant.marker)) return &variant;
  return nullptr;
}

const HardwareVariant* variantByIndex(std::uint8_t variantIndex) {
  for (const HardwareVariant& variant : kVariants)
    if (variant.variantIndex == variantIndex) return &variant;
  return nullptr;
}

std::uint32_t lengthField(const HardwareVariant& variant, std::uint32_t size) {
  // Variant 15 turns 82180 into 82179; a size of 0 would wrap around there.
  return variant.lengthOneShort ? size - 1 : size;
}
