// Where the Windows window puts the form's lengths on a monitor at a given DPI.
#include <gtest/gtest.h>

#include "win32/dpi_scale.h"

namespace {

TEST(DpiScale, PlacesScaleWithTheDpiRoundedToTheNearestPixel) {
  EXPECT_EQ(win32ui::scaledToDpi(639, 96), 639);
  EXPECT_EQ(win32ui::scaledToDpi(639, 144), 959);  // 958.5
  EXPECT_EQ(win32ui::scaledToDpi(479, 120), 599);  // 598.75
  EXPECT_EQ(win32ui::scaledToDpi(75, 192), 150);
  EXPECT_EQ(win32ui::scaledToDpi(-3, 144), -5);  // -4.5, away from zero as MulDiv
}

}  // namespace
