#include "win32/picture_cache.h"

#include <cstring>

#include "pictures/drawn_pictures.h"
#include "pictures/png_decode.h"

namespace win32ui {
namespace {

HBITMAP bitmapOf(const png::Picture& picture) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // rows from the top, as decoded
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) return nullptr;
  std::memcpy(bits, picture.pixels.data(), picture.pixels.size());
  GdiFlush();
  return bitmap;
}

}  // namespace

PictureCache::~PictureCache() {
  clear();
}

void PictureCache::clear() {
  for (auto& [offset, bitmap] : decoded_)
    if (bitmap.handle != nullptr) DeleteObject(bitmap.handle);
  decoded_.clear();
}

void PictureCache::useScale(int percent) {
  if (percent == scale_) return;
  clear();
  scale_ = percent;
}

PictureCache::Bitmap PictureCache::drawnSize(int number) const {
  const DrawnPicture* drawn = findDrawnPicture(number, scale_);
  if (drawn == nullptr) return {};
  return Bitmap{nullptr, drawn->width, drawn->height, drawn->opaque};
}

PictureCache::Bitmap PictureCache::bitmap(int number) {
  const DrawnPicture* drawn = findDrawnPicture(number, scale_);
  if (drawn == nullptr) return {};
  if (auto found = decoded_.find(drawn->offset); found != decoded_.end()) return found->second;
  Bitmap made;
  png::Picture picture;
  // A file that does not decode to the size the index gives is not drawn at all, rather than
  // drawn out of place: it cannot be the picture the index describes.
  if (png::decode(drawnPictureFile(*drawn), png::PixelOrder::PremultipliedBgra, &picture) &&
      picture.width == drawn->width && picture.height == drawn->height) {
    made.handle = bitmapOf(picture);
    made.width = picture.width;
    made.height = picture.height;
    made.opaque = drawn->opaque;
  }
  decoded_[drawn->offset] = made;  // a failure too: it is not tried again at every paint
  return made;
}

}  // namespace win32ui
