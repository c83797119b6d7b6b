#include "update/firmware_variants.h"

#include <algorithm>
#include <array>

// Defined in the source that the build generates from the firmware folder.
namespace firmware_texts {
extern const std::string_view kMemo5;
extern const std::string_view kMemo6;
extern const std::string_view kMemo2;
extern const std::string_view kMemo7;
extern const bool kMemo5IsTest;
extern const bool kMemo6IsTest;
extern const bool kMemo2IsTest;
extern const bool kMemo7IsTest;
}  // namespace firmware_texts

std::span<const FirmwareVariant> firmwareVariants() {
  using namespace firmware_texts;
  static const std::array<FirmwareVariant, 4> variants = {{
      {8, "Memo5", kMemo5, kMemo5IsTest},
      {15, "Memo6", kMemo6, kMemo6IsTest},
      {16, "Memo2", kMemo2, kMemo2IsTest},
      {17, "Memo7", kMemo7, kMemo7IsTest},
  }};
  return variants;
}

std::optional<std::string_view> firmwareText(std::uint8_t variantIndex) {
  for (const FirmwareVariant& variant : firmwareVariants()) {
    if (variant.variantIndex == variantIndex) return variant.text;
  }
  return std::nullopt;
}

bool carriesTestFirmware() {
  const std::span<const FirmwareVariant> variants = firmwareVariants();
  return std::any_of(variants.begin(), variants.end(),
                     [](const FirmwareVariant& variant) { return variant.testFirmware; });
}
