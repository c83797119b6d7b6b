/*
 * Both entry points replace an unusable density with 100 %, then share one search through the
 * drawn scales, differing only in the test they pass.
 */
#include "pictures/drawn_scale.h"

#include <cmath>

#include "pictures/drawn_pictures.h"

namespace {

// The first drawn scale for which `enough(percent)` holds, else the largest.
template <typename Enough>
int smallestDrawnScaleWhere(Enough enough) {
  int chosen = 0;
  // The list must ascend, or the first match would not be the smallest.
  for (const int percent : kDrawnScalesPercent) {
    chosen = percent;
    if (enough(percent)) break;
  }
  return chosen;
}

}  // namespace

int drawnScaleForDpi(int dpi) {
  if (dpi <= 0) dpi = kBaseDpi;
  // percent / 100 >= dpi / 96, in integers
  return smallestDrawnScaleWhere([dpi](int percent) { return percent * kBaseDpi >= dpi * 100; });
}

int drawnScaleForRatio(double devicePixelRatio) {
  if (!std::isfinite(devicePixelRatio) || devicePixelRatio <= 0) devicePixelRatio = 1;
  constexpr double kRoundingAllowed = 1e-6;
  // A ratio of 1.2500000001 becomes about 1.249999, so 125 still passes the test.
  const double wanted = devicePixelRatio * (1 - kRoundingAllowed);
  return smallestDrawnScaleWhere([wanted](int percent) { return percent >= wanted * 100; });
}
