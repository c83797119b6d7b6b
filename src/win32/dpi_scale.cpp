#include "win32/dpi_scale.h"

namespace win32ui {

int scaledToDpi(int length, int dpi) {
  const long long product = static_cast<long long>(length) * dpi;
  // Rounded half away from zero, as MulDiv does.
  return static_cast<int>(product >= 0 ? (product + kBaseDpi / 2) / kBaseDpi
                                       : (product - kBaseDpi / 2) / kBaseDpi);
}

}  // namespace win32ui
