// Finding a picture in the index the build wrote; shared by the program and the build tool.
#include "pictures/drawn_pictures.h"

const DrawnPicture* findDrawnPicture(int number, int scalePercent) {
  for (const DrawnPicture& picture : drawnPictures())
    if (picture.number == number && picture.scalePercent == scalePercent) return &picture;
  return nullptr;
}

std::span<const unsigned char> drawnPictureFile(const DrawnPicture& picture) {
  const std::span<const unsigned char> bytes = drawnPictureBytes();
  if (picture.offset > bytes.size() || picture.size > bytes.size() - picture.offset) return {};
  return bytes.subspan(picture.offset, picture.size);
}
