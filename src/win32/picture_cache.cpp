#include "win32/picture_cache.h"

#include <cstring>

#include "pictures/carried_words.h"
#include "pictures/drawn_pictures.h"
#include "pictures/picture_words.h"
#include "pictures/png_decode.h"

namespace win32ui {
namespace {

std::string& chosenLanguage() {
  static std::string language = "en";
  return language;
}

// The words of the pictures' language painted over the decoded art of picture `number`, drawn
// at `percent`, as every window paints them (src/pictures/picture_words.h). A word that cannot
// be drawn is left out; the art is shown all the same.
void paintWordsOver(png::Picture& picture, int number, int percent) {
  const outline::Canvas canvas{picture.pixels.data(), picture.width, picture.height,
                               std::size_t(picture.width) * 4,
                               outline::PixelOrder::PremultipliedBgra};
  picture_words::paintWords(number, percent / 100.0, carriedWords(chosenLanguage()), englishWords(),
                            canvas);
}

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

void setPicturesLanguage(std::string_view language) {
  chosenLanguage() = language;
}

const std::string& picturesLanguage() {
  return chosenLanguage();
}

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
  if (language_ != chosenLanguage()) {
    clear();
    language_ = chosenLanguage();
  }
  const bool withWords = !picture_words::placesShownIn(number).empty();
  const std::pair key{drawn->offset, withWords ? number : 0};
  if (auto found = decoded_.find(key); found != decoded_.end()) return found->second;
  Bitmap made;
  png::Picture picture;
  // A file that does not decode to the size the index gives is not drawn at all, rather than
  // drawn out of place: it cannot be the picture the index describes.
  if (png::decode(drawnPictureFile(*drawn), png::PixelOrder::PremultipliedBgra, &picture) &&
      picture.width == drawn->width && picture.height == drawn->height) {
    if (withWords) paintWordsOver(picture, number, scale_);
    made.handle = bitmapOf(picture);
    made.width = picture.width;
    made.height = picture.height;
    made.opaque = drawn->opaque;
  }
  decoded_[key] = made;  // a failure too: it is not tried again at every paint
  return made;
}

}  // namespace win32ui
