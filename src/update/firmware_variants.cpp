#include "update/firmware_variants.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "update/firmware_source.h"
#include "update/hardware_variants.h"

namespace {

std::array<FirmwareVariant, 4> pairTextsWithVariants() {
  std::array<FirmwareVariant, 4> variants{};
  std::size_t next = 0;
  for (const HardwareVariant& hardware : hardwareVariants()) {
    if (next == variants.size()) break;
    const std::string_view fileName = hardware.textName;
    FirmwareVariant& variant = variants[next++];
    variant.variantIndex = hardware.variantIndex;
    variant.memoName = fileName.substr(0, fileName.find('.'));
    // The build checks a text for every file the table names (by these names); without one
    // (or before the page's texts have come) the variant's image fails to load, with a
    // message, rather than anything else being programmed.
    if (const std::optional<firmware_source::SourcedText> text = firmware_source::text(fileName)) {
      variant.text = text->text;
      variant.testFirmware = text->testFirmware;
    }
  }
  return variants;
}

}  // namespace

std::span<const FirmwareVariant> firmwareVariants() {
  // Paired at the first call, and again when the source's texts have changed since. Only a
  // source that receives its texts at run time changes them, in a program of one thread (the
  // page's module); the embedded ones never do, so the threads of the other programs only read.
  static std::array<FirmwareVariant, 4> variants = pairTextsWithVariants();
  static unsigned pairedAt = firmware_source::generation();
  if (const unsigned now = firmware_source::generation(); now != pairedAt) {
    variants = pairTextsWithVariants();
    pairedAt = now;
  }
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
