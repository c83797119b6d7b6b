// The pictures' words in the page, painted by the module with the rasteriser every window uses
// (src/pictures/picture_words.h). The page fetches a language's words file when it is first
// needed and hands its text over; the module paints a picture's words on a clear layer, which
// the page lays over the picture's art. Painting over a clear layer and then laying that over
// the art gives the same pixels as painting over the art (source over is associative), and the
// art stays the browser's own decoded file.
//
// The page and the module share one buffer (quellpad_words_buffer): the page writes a
// language's code and its words into it, the module writes a layer's pixels.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pictures/picture_words.h"

namespace {

std::vector<std::uint8_t> shared;
std::map<std::string, picture_words::LanguageWords, std::less<>> loaded;
std::string chosen = "en";

const picture_words::LanguageWords& wordsOf(const std::string& language) {
  static const picture_words::LanguageWords none;
  if (auto found = loaded.find(language); found != loaded.end()) return found->second;
  if (auto english = loaded.find("en"); english != loaded.end()) return english->second;
  return none;
}

std::string sharedText(int from, int length) {
  if (from < 0 || length < 0 || std::size_t(from) + std::size_t(length) > shared.size()) return {};
  return std::string(reinterpret_cast<const char*>(shared.data()) + from, std::size_t(length));
}

}  // namespace

extern "C" {

// The shared buffer, made `size` bytes long (its old bytes kept); null for a size out of reach.
EMSCRIPTEN_KEEPALIVE std::uint8_t* quellpad_words_buffer(int size) {
  if (size < 0 || size > (64 << 20)) return nullptr;
  shared.resize(std::size_t(size));
  return shared.data();
}

// Reads the words file in the buffer after the language's code (its first `codeLength` bytes).
// 1 read and kept for that language, 0 not a words file (the language's pictures then show
// English words).
EMSCRIPTEN_KEEPALIVE int quellpad_words_read(int codeLength) {
  const std::string language = sharedText(0, codeLength);
  const std::string text = sharedText(codeLength, int(shared.size()) - codeLength);
  picture_words::LanguageWords words;
  std::string error;
  if (language.empty() || !picture_words::parse(text, &words, &error)) {
    std::fprintf(stderr, "the pictures' words in %s: %s\n", language.c_str(), error.c_str());
    return 0;
  }
  loaded[language] = std::move(words);
  return 1;
}

// The pictures' language from now on: the code in the buffer's first `codeLength` bytes.
EMSCRIPTEN_KEEPALIVE void quellpad_words_choose(int codeLength) {
  chosen = sharedText(0, codeLength);
}

// Picture `number`'s words, drawn at `scale`, on a clear width x height layer in the buffer,
// as the straight (not premultiplied) RGBA a canvas takes. 1 painted, 0 the picture has no
// words, -1 the size or scale cannot be painted.
EMSCRIPTEN_KEEPALIVE int quellpad_words_paint(int number, double scale, int width, int height) {
  if (picture_words::placesShownIn(number).empty()) return 0;
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return -1;
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
  shared.assign(bytes, 0);
  const outline::Canvas canvas{shared.data(), width, height, std::size_t(width) * 4,
                               outline::PixelOrder::PremultipliedRgba};
  if (!(scale > 0 && scale <= 8)) return -1;
  picture_words::paintWords(number, scale, wordsOf(chosen), wordsOf("en"), canvas);
  for (std::size_t i = 0; i < bytes; i += 4) {
    const unsigned alpha = shared[i + 3];
    if (alpha == 0 || alpha == 255) continue;
    for (std::size_t c = i; c < i + 3; ++c)
      shared[c] = std::uint8_t(std::min(255u, (shared[c] * 255u + alpha / 2) / alpha));
  }
  return 1;
}

}  // extern "C"
