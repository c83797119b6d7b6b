// The window's pictures at one drawn scale, decoded when first drawn and kept as bitmaps that
// AlphaBlend can draw.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>

namespace win32ui {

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

  // Picture `number` at the scale in use; a null handle when the program carries none or it
  // cannot be decoded (the window then leaves its place empty).
  Bitmap bitmap(int number);
  // The size picture `number` has at the scale in use, from the index, without decoding it;
  // a null handle always, and no size when the program carries none.
  Bitmap drawnSize(int number) const;
  // How many files have been decoded since the scale was chosen.
  int decodedCount() const { return static_cast<int>(decoded_.size()); }

 private:
  void clear();

  int scale_ = 0;
  // By the file's offset: pictures drawn alike share one file, and one bitmap.
  std::map<std::uint32_t, Bitmap> decoded_;
};

}  // namespace win32ui
