#include "update/firmware_variants.h"

#include <array>

// Defined in the source that the build generates from src/update/firmware/*.hex.
namespace firmware_texts {
extern const std::string_view kMemo5;
extern const std::string_view kMemo6;
extern const std::string_view kMemo2;
extern const std::string_view kMemo7;
}  // namespace firmware_texts

std::span<const FirmwareVariant> firmwareVariants() {
  static const std::array<FirmwareVariant, 4> variants = {{
      {8, "Memo5", firmware_texts::kMemo5},
      {15, "Memo6", firmware_texts::kMemo6},
      {16, "Memo2", firmware_texts::kMemo2},
      {17, "Memo7", firmware_texts::kMemo7},
  }};
  return variants;
}

std::optional<std::string_view> firmwareText(std::uint8_t variantIndex) {
  for (const FirmwareVariant& variant : firmwareVariants()) {
    if (variant.variantIndex == variantIndex) return variant.text;
  }
  return std::nullopt;
}
