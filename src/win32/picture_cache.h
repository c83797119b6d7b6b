// The window's pictures at one drawn scale, decoded when first drawn, with the words of the
// pictures' language painted over their art, and kept as bitmaps that AlphaBlend can draw.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "win32/pictures_language.h"

namespace win32ui {

const std::string& picturesLanguage();

class PictureCache {
 public:
  struct Bitmap {
    HBITMAP handle = nullptr;  // a top-down 32-bit DIB section, colour premultiplied by alpha
    int width = 0;
    int height = 0;
    bool opaque = false;
  };

  PictureCache() = default;
  ~PictureCache();
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;

  // Switches to the pictures drawn at `percent` (drawn_pictures.h); those of the scale before
  // are let go, since a window shows one scale at a time.
  void useScale(int percent);
  int scale() const { return scale_; }

  // Picture `number` at the scale in use, with its words in the pictures' language; a null
  // handle when the program carries none or it cannot be decoded (the window then leaves its
  // place empty).
  Bitmap bitmap(int number);
  // The size picture `number` has at the scale in use, from the index, without decoding it;
  // a null handle always, and no size when the program carries none.
  Bitmap drawnSize(int number) const;
  // How many bitmaps have been made since the scale or the language was chosen.
  int decodedCount() const { return static_cast<int>(decoded_.size()); }

 private:
  void clear();

  int scale_ = 0;
  std::string language_;  // the words painted over the bitmaps in decoded_
  // By the file's offset and, for a picture with words, its number: pictures drawn alike share
  // one file, and pictures without words one bitmap; words make each picture its own.
  std::map<std::pair<std::uint32_t, int>, Bitmap> decoded_;
};

}  // namespace win32ui
