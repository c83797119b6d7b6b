// The image loader: reads the Intel HEX text it is handed into the updater state's image
// buffer. Which text that is, the update workflow decides.
#include "image/intel_hex.h"

bool readIntelHex(std::string_view text, std::uint32_t capacity) {
  // The snapshot both passes read, whatever runs in between: the caller keeps the text alive
  // and unchanged, so views of its lines are as good as copies.
  const std::vector<std::string_view> lines = splitLines(text);
  return readIntelHexLines(lines, capacity, state.apromImage, state.imageInfo);
}

bool loadImage(std::string_view name, std::string_view text) {
  if (name.size() < 3 || name.substr(name.size() - 3) != "hex") return false;
  if (!readIntelHex(text, kApromImageCapacity)) return false;
  return state.imageInfo.size <= kApromImageCapacity;
}
