// For the build tool that draws the pictures ahead: it draws every layer itself.
#include "ui/drawn_ahead_pixels.h"

QByteArrayView drawnAheadPixels() {
  return {};
}
