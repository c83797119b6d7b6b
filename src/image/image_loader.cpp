// The image loader: picks the embedded text of the current variant and reads it into the
// updater state's image buffer.
#include <optional>

#include "image/intel_hex.h"
#include "update/firmware_variants.h"

bool readIntelHex(std::uint32_t capacity) {
  const std::optional<std::string_view> text = firmwareText(state.variantIndex);
  if (!text) return false;
  // The snapshot both passes read, whatever runs in between: the embedded texts are constant,
  // so views of their lines are as good as copies.
  const std::vector<std::string_view> lines = splitLines(*text);
  return readIntelHexLines(lines, capacity, state.apromImage, state.imageInfo);
}

bool loadImage(std::string_view name) {
  if (name.size() < 3 || name.substr(name.size() - 3) != "hex") return false;
  if (!readIntelHex(kApromImageCapacity)) return false;
  return state.imageInfo.size <= kApromImageCapacity;
}
