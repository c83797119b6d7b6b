// How a window that shows the pictures as the build drew them chooses their scale: for a
// monitor's DPI (the Win32 window) and for a device pixel ratio (a browser page).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pictures/drawn_scale.h"

namespace {

TEST(DrawnScale, TheSmallestDrawnScaleAtLeastTheMonitorsElseTheLargest) {
  struct Case {
    int dpi;
    int percent;
  };
  const Case cases[] = {
      {96, 100},  {72, 100},  {0, 100},   {-5, 100},  {97, 125},
      {120, 125}, {121, 150}, {144, 150}, {168, 200}, {192, 200},
      {193, 300}, {240, 300}, {288, 300}, {384, 300}, {960, 300},
  };
  for (const Case& c : cases) EXPECT_EQ(drawnScaleForDpi(c.dpi), c.percent) << c.dpi;
}

TEST(DrawnScale, ARatioChoosesAsItsDpiWould) {
  // Every DPI from 1 to 400 as the ratio it is (dpi / 96), computed as a page would get it.
  for (int dpi = 1; dpi <= 400; ++dpi)
    EXPECT_EQ(drawnScaleForRatio(dpi / 96.0), drawnScaleForDpi(dpi)) << dpi;
}

TEST(DrawnScale, ARatioAsABrowserGivesIt) {
  struct Case {
    double ratio;
    int percent;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1.0, 100},
      {0.5, 100},                 // zoomed out: the pictures are only made smaller
      {1.1000000238418579, 125},  // a zoom step, as a float widened to double
      {1.2500000001, 125},        // a decimal's rounding does not take the next scale
      {1.2500100000, 150},        // a real step above it does
      {1.75, 200},
      {2.0, 200},
      {2.625, 300},
      {3.0, 300},
      {4.0, 300},
      {0.0, 100},
      {-2.0, 100},
      {nan, 100},
      {infinity, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(drawnScaleForRatio(c.ratio), c.percent) << c.ratio;
}

}  // namespace
