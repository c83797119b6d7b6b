// quellpad-hexload: reads an Intel HEX file with the updater's reader and writes the image.
//
//   quellpad-hexload FILE OUT
//
// OUT receives the image from its start address to its end (`imageInfo.size` bytes), which is
// what `objcopy -I ihex -O binary FILE OUT` writes for a gap-free text; the two are compared
// byte for byte and timed against each other. Exit status: 0 written, 1 the read failed,
// 2 wrong arguments or a file error. Built without Qt.
#include <cstdio>
#include <memory>
#include <string>

#include "image/intel_hex.h"

namespace {

bool readWholeFile(const char* path, std::string& text) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char chunk[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

bool writeWholeFile(const char* path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quellpad-hexload FILE OUT\n");
    return 2;
  }
  std::string text;
  if (!readWholeFile(argv[1], text)) {
    std::perror(argv[1]);
    return 2;
  }

  // Uninitialised on purpose: the reader clears the whole capacity itself.
  const std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[kApromImageCapacity]);
  ImageInfo info;
  const std::vector<std::string> lines = splitLines(text);
  if (!readIntelHexLines(lines, kApromImageCapacity, {image.get(), kApromImageCapacity}, info) ||
      info.size > kApromImageCapacity) {
    std::fprintf(stderr, "%s: not a readable Intel HEX image\n", argv[1]);
    return 1;
  }
  if (!writeWholeFile(argv[2], image.get(), info.size)) {
    std::perror(argv[2]);
    return 2;
  }
  return 0;
}
