// For the build tool that draws the pictures ahead: it draws every picture itself.
#include "pictures/drawn_pictures.h"

std::span<const DrawnPicture> drawnPictures() {
  return {};
}

std::span<const unsigned char> drawnPictureBytes() {
  return {};
}
