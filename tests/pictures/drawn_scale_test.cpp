// How the Windows window chooses the scale of the pictures it shows for a monitor's DPI.
#include <gtest/gtest.h>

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
  for (const Case& c : cases) EXPECT_EQ(win32ui::drawnScaleForDpi(c.dpi), c.percent) << c.dpi;
}

TEST(DrawnScale, PlacesScaleWithTheDpiRoundedToTheNearestPixel) {
  EXPECT_EQ(win32ui::scaledToDpi(639, 96), 639);
  EXPECT_EQ(win32ui::scaledToDpi(639, 144), 959);  // 958.5
  EXPECT_EQ(win32ui::scaledToDpi(479, 120), 599);  // 598.75
  EXPECT_EQ(win32ui::scaledToDpi(75, 192), 150);
  EXPECT_EQ(win32ui::scaledToDpi(-3, 144), -5);  // -4.5, away from zero as MulDiv
}

}  // namespace
