#include "pictures/drawn_scale.h"

#include "pictures/drawn_pictures.h"

namespace win32ui {

int drawnScaleForDpi(int dpi) {
  if (dpi <= 0) dpi = kBaseDpi;
  int chosen = 0;
  for (const int percent : kDrawnScalesPercent) {
    chosen = percent;
    // percent / 100 >= dpi / 96, in integers
    if (percent * kBaseDpi >= dpi * 100) break;
  }
  return chosen;
}

int scaledToDpi(int length, int dpi) {
  const long long product = static_cast<long long>(length) * dpi;
  // Rounded half away from zero, as MulDiv does.
  return static_cast<int>(product >= 0 ? (product + kBaseDpi / 2) / kBaseDpi
                                       : (product - kBaseDpi / 2) / kBaseDpi);
}

}  // namespace win32ui
