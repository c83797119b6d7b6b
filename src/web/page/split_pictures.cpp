// Writes the window's pictures, as the build drew them, into a page's folder: one PNG file per
// drawing and scale (pictures/SCALE/NUMBER.png, a drawing shared by several pictures under
// the first one's number) and pictures.js, the index the page reads (where each picture lies,
// its logical size, and its file at each scale). Built and run on the build machine.
//
// Usage: split_pictures DRAWN_DIR SITE_DIR   (DRAWN_DIR holds drawn_pictures.bin)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "pictures/drawn_pictures.h"

namespace {

#include "drawn_pictures_index.inc"

bool writeFile(const std::filesystem::path& path, const char* bytes, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes, std::streamsize(size));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DRAWN_DIR SITE_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path drawn = argv[1], site = argv[2];
  std::ifstream in(drawn / "drawn_pictures.bin", std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.empty()) {
    std::fprintf(stderr, "%s: no drawn pictures\n", (drawn / "drawn_pictures.bin").c_str());
    return 1;
  }
  std::map<std::uint32_t, std::string> fileAt;  // offset -> the file written for it
  std::string index = "// Written by split_pictures from the drawn pictures; not to be edited.\n";
  index += "export const scales = [";
  for (int scale : kDrawnScalesPercent) index += std::to_string(scale) + ",";
  index +=
      "];\n// number: [left, top, width, height (logical), {scale: file}]\nexport const pictures = "
      "{\n";
  int current = 0;
  for (const DrawnPicture& picture : kDrawnPictureIndex) {
    if (std::uint64_t(picture.offset) + picture.size > bytes.size()) {
      std::fprintf(stderr, "picture %d at %d %%: outside the drawn files\n", picture.number,
                   picture.scalePercent);
      return 1;
    }
    auto known = fileAt.find(picture.offset);
    if (known == fileAt.end()) {
      const std::string name = "pictures/" + std::to_string(picture.scalePercent) + "/" +
                               std::to_string(picture.number) + ".png";
      std::filesystem::create_directories(site / "pictures" / std::to_string(picture.scalePercent));
      if (!writeFile(site / name, bytes.data() + picture.offset, picture.size)) {
        std::fprintf(stderr, "cannot write %s\n", (site / name).c_str());
        return 1;
      }
      known = fileAt.emplace(picture.offset, name).first;
    }
    if (picture.number != current) {
      if (current != 0) index += "}],\n";
      current = picture.number;
      // The logical size is the size at 100 %, which every drawing has.
      const DrawnPicture* base = nullptr;
      for (const DrawnPicture& other : kDrawnPictureIndex)
        if (other.number == picture.number && other.scalePercent == 100) base = &other;
      if (base == nullptr) {
        std::fprintf(stderr, "picture %d: not drawn at 100 %%\n", picture.number);
        return 1;
      }
      index += "  " + std::to_string(picture.number) + ": [" + std::to_string(picture.left) + ", " +
               std::to_string(picture.top) + ", " + std::to_string(base->width) + ", " +
               std::to_string(base->height) + ", {";
    }
    index += std::to_string(picture.scalePercent) + ": '" + known->second + "', ";
  }
  index += "}],\n};\n";
  return writeFile(site / "pictures.js", index.data(), index.size()) ? 0 : 1;
}
