#include "update/firmware_variants.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "update/hardware_variants.h"
#include "update/test_firmware_mark.h"

// Defined in the source that the build generates from the firmware folder.
namespace firmware_texts {
extern const std::string_view kMemo5;
extern const std::string_view kMemo6;
extern const std::string_view kMemo2;
extern const std::string_view kMemo7;
}  // namespace firmware_texts

namespace {

// The texts as the build embeds them, by file name. Which variant takes which is the variant
// table's to say (hardware_variants.cpp), not this file's.
struct EmbeddedText {
  std::string_view fileName;
  const std::string_view& text;
};

const EmbeddedText* embeddedText(std::string_view fileName) {
  using namespace firmware_texts;
  static const EmbeddedText texts[] = {
      {"Memo5.hex", kMemo5},
      {"Memo6.hex", kMemo6},
      {"Memo2.hex", kMemo2},
      {"Memo7.hex", kMemo7},
  };
  for (const EmbeddedText& text : texts)
    if (text.fileName == fileName) return &text;
  return nullptr;
}

std::array<FirmwareVariant, 4> pairTextsWithVariants() {
  std::array<FirmwareVariant, 4> variants{};
  std::size_t next = 0;
  for (const HardwareVariant& hardware : hardwareVariants()) {
    if (next == variants.size()) break;
    const std::string_view fileName = hardware.textName;
    FirmwareVariant& variant = variants[next++];
    variant.variantIndex = hardware.variantIndex;
    variant.memoName = fileName.substr(0, fileName.find('.'));
    // The build embeds a text for every file the table names (it checks them by these names);
    // without one the variant's image fails to load, with a message, rather than anything
    // else being programmed.
    if (const EmbeddedText* text = embeddedText(fileName)) {
      variant.text = text->text;
      variant.testFirmware = textCarriesTestMark(text->text);
    }
  }
  return variants;
}

}  // namespace

std::span<const FirmwareVariant> firmwareVariants() {
  static const std::array<FirmwareVariant, 4> variants = pairTextsWithVariants();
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
