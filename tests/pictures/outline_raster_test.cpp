// The outline rasteriser the pictures' words are drawn with: exact coverage of simple shapes
// whose area per pixel is known, the non-zero rule, curves, cutting at the edges, and paths
// that must be refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

#include "pictures/outline_raster.h"

namespace {

using outline::Coverage;
using outline::Path;

Path rectangle(double left, double top, double right, double bottom, bool clockwise = true) {
  Path path;
  path.moveTo(left, top);
  if (clockwise) {
    path.lineTo(right, top);
    path.lineTo(right, bottom);
    path.lineTo(left, bottom);
  } else {
    path.lineTo(left, bottom);
    path.lineTo(right, bottom);
    path.lineTo(right, top);
  }
  path.close();
  return path;
}

void append(Path& to, const Path& from) {
  for (const outline::Command& c : from.commands()) {
    switch (c.op) {
      case outline::Op::Move:
        to.moveTo(c.to.x, c.to.y);
        break;
      case outline::Op::Line:
        to.lineTo(c.to.x, c.to.y);
        break;
      case outline::Op::Quad:
        to.quadTo(c.c1.x, c.c1.y, c.to.x, c.to.y);
        break;
      case outline::Op::Cubic:
        to.cubicTo(c.c1.x, c.c1.y, c.c2.x, c.c2.y, c.to.x, c.to.y);
        break;
      case outline::Op::Close:
        to.close();
        break;
    }
  }
}

std::vector<float> filled(int width, int height, const Path& path, outline::Placement at = {}) {
  Coverage coverage(width, height);
  EXPECT_TRUE(coverage.fill(path, at));
  return coverage.coverage();
}

double total(const std::vector<float>& coverage) {
  return std::accumulate(coverage.begin(), coverage.end(), 0.0);
}

// A square on whole pixels covers them wholly; one on half pixels covers its edge pixels by
// the half, its corners by the quarter: the area, not a sample, decides.
TEST(OutlineCoverage, IsTheAreaOfThePathInEachPixel) {
  struct Case {
    double left, top, right, bottom;
    std::vector<float> expected;  // 4 x 4, rows from the top
  };
  const Case cases[] = {
      {1, 1, 3, 3, {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
      {0.5, 0.5, 2.5, 2.5, {.25f, .5f, .25f, 0, .5f, 1, .5f, 0, .25f, .5f, .25f, 0, 0, 0, 0, 0}},
      {0, 0, 4, 0.25, {.25f, .25f, .25f, .25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (const bool clockwise : {true, false}) {
      const std::vector<float> got =
          filled(4, 4, rectangle(c.left, c.top, c.right, c.bottom, clockwise));
      for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], c.expected[i], 1e-5)
            << "pixel " << i << " of the square from " << c.left;
    }
  }
}

TEST(OutlineCoverage, ATriangleCoversHalfOfItsSquareAndItsDiagonalPixelsByHalf) {
  Path triangle;
  triangle.moveTo(0, 0);
  triangle.lineTo(4, 4);
  triangle.lineTo(0, 4);
  triangle.close();
  const std::vector<float> got = filled(4, 4, triangle);
  EXPECT_NEAR(total(got), 8, 1e-4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[std::size_t(i * 4 + i)], 0.5, 1e-5) << i;
  EXPECT_NEAR(got[1], 0, 1e-5);          // above the diagonal
  EXPECT_NEAR(got[3 * 4 + 0], 1, 1e-5);  // below it
}

// A glyph's counter (the hole of an "o") is wound against its outer contour and stays empty;
// two contours wound alike that overlap cover their overlap once, not twice.
TEST(OutlineCoverage, FillsByTheNonZeroRule) {
  Path ring = rectangle(0, 0, 6, 6);
  append(ring, rectangle(2, 2, 4, 4, false));
  const std::vector<float> holed = filled(6, 6, ring);
  EXPECT_NEAR(holed[2 * 6 + 2], 0, 1e-5) << "the counter is filled";
  EXPECT_NEAR(holed[1 * 6 + 1], 1, 1e-5);
  EXPECT_NEAR(total(holed), 32, 1e-4);

  Path overlapping = rectangle(0, 0, 4, 4);
  append(overlapping, rectangle(2, 2, 6, 6));
  const std::vector<float> both = filled(6, 6, overlapping);
  EXPECT_NEAR(both[3 * 6 + 3], 1, 1e-5) << "the overlap counts more than once";
  EXPECT_NEAR(total(both), 28, 1e-4);

  // Wound alike, the inner square is no hole.
  Path inside = rectangle(0, 0, 6, 6);
  append(inside, rectangle(2, 2, 4, 4));
  EXPECT_NEAR(filled(6, 6, inside)[2 * 6 + 2], 1, 1e-5);
}

// A disc drawn with four cubic or eight quadratic curves has the area of a circle, less what
// the chords the curves are cut into leave out (under a fiftieth of a pixel from the curve,
// along the circumference); its edge pixels are partly covered.
TEST(OutlineCoverage, CurvesAreFilledToTheirArea) {
  const double r = 10, cx = 12, cy = 12, k = 0.5522847498 * r;
  Path cubic;
  cubic.moveTo(cx + r, cy);
  cubic.cubicTo(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  cubic.cubicTo(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  cubic.cubicTo(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  cubic.cubicTo(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  cubic.close();
  const std::vector<float> disc = filled(24, 24, cubic);
  const double chords = 2 * std::numbers::pi * r * 0.02;
  EXPECT_NEAR(total(disc), std::numbers::pi * r * r, chords);
  EXPECT_NEAR(disc[12 * 24 + 12], 1, 1e-5);
  EXPECT_GT(disc[12 * 24 + 21], 0.05);  // the edge at x 22 crosses pixel 21
  EXPECT_LT(disc[12 * 24 + 21], 1);

  Path quad;  // eight arcs of 45 degrees, each control point where its tangents meet
  const double t = r / std::cos(std::numbers::pi / 8);
  quad.moveTo(cx + r, cy);
  for (int i = 1; i <= 8; ++i) {
    const double mid = (i - 0.5) * std::numbers::pi / 4, end = i * std::numbers::pi / 4;
    quad.quadTo(cx + t * std::cos(mid), cy + t * std::sin(mid), cx + r * std::cos(end),
                cy + r * std::sin(end));
  }
  quad.close();
  EXPECT_NEAR(total(filled(24, 24, quad)), std::numbers::pi * r * r, chords);
}

// What lies beyond the area is cut off: left of it, a path still covers the pixels to its
// right; above, below and right of it, nothing. A path placed anywhere is cut to the same
// pixels as the whole path drawn on a larger area.
TEST(OutlineCoverage, IsCutAtTheEdgesAsALargerAreaWouldShowIt) {
  Path diamond;
  diamond.moveTo(5, -3);
  diamond.lineTo(13, 5);
  diamond.lineTo(5, 13);
  diamond.lineTo(-3, 5);
  diamond.close();
  const std::vector<float> large = filled(30, 30, diamond, {1, 10, 10});
  for (const auto& [left, top] : {std::pair{0, 0}, {5, 5}, {-4, 7}, {9, -2}}) {
    const std::vector<float> cut = filled(10, 10, diamond, {1, double(left), double(top)});
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        const int lx = x - left + 10, ly = y - top + 10;
        EXPECT_NEAR(cut[std::size_t(y * 10 + x)], large[std::size_t(ly * 30 + lx)], 1e-4)
            << "pixel " << x << "," << y << " placed at " << left << "," << top;
      }
  }
  // Wholly left of the area, a rectangle spanning rows 2 to 4 covers them from the left edge.
  const std::vector<float> leftOf = filled(4, 6, rectangle(-10, 2, -5, 4));
  EXPECT_NEAR(total(leftOf), 0, 1e-5) << "a closed shape left of the area covers nothing";
  const std::vector<float> across = filled(4, 6, rectangle(-10, 2, 2, 4));
  EXPECT_NEAR(total(across), 4, 1e-4);  // columns 0 and 1 of rows 2 and 3
  EXPECT_NEAR(across[2 * 4 + 0], 1, 1e-5);
  EXPECT_NEAR(filled(4, 6, rectangle(5, 0, 9, 6))[3], 0, 1e-5) << "right of the area";
}

TEST(OutlineCoverage, ScalesWithThePlacement) {
  const std::vector<float> got = filled(10, 10, rectangle(1, 1, 2, 3), {2.5, 0.5, 0});
  EXPECT_NEAR(total(got), 2.5 * 2.5 * 2, 1e-4);
  EXPECT_NEAR(got[3 * 10 + 3], 1, 1e-5);    // x 3..4 is inside 3..5.5, y 3..4 in 2.5..7.5
  EXPECT_NEAR(got[3 * 10 + 5], 0.5, 1e-5);  // the right edge at x 5.5
}

TEST(OutlineCoverage, RefusesPathsAndPlacementsItCannotDraw) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const double huge = outline::kMaxCoordinate * 2;
  struct Case {
    const char* what;
    Path path;
    outline::Placement placement;
  };
  const Case cases[] = {
      {"NaN", rectangle(0, 0, nan, 2), {}},
      {"infinity", rectangle(0, 0, 2, infinity), {}},
      {"a huge coordinate", rectangle(-huge, 0, 2, 2), {}},
      {"a NaN scale", rectangle(0, 0, 2, 2), {nan, 0, 0}},
      {"a huge offset", rectangle(0, 0, 2, 2), {1, huge, 0}},
      {"a huge coordinate once placed", rectangle(0, 0, 2, outline::kMaxCoordinate), {4, 0, 0}},
  };
  for (const Case& c : cases) {
    Coverage coverage(4, 4);
    EXPECT_FALSE(coverage.fill(c.path, c.placement)) << c.what;
    EXPECT_NEAR(total(coverage.coverage()), 0, 1e-6) << c.what << " left something drawn";
  }
  for (const auto& [width, height] : {std::pair{0, 4}, {4, -1}, {1 << 14, 1 << 14}}) {
    Coverage empty(width, height);
    EXPECT_FALSE(empty.fill(rectangle(0, 0, 1, 1), {})) << width << " x " << height;
    EXPECT_TRUE(empty.coverage().empty());
  }
}

// The colour over the canvas, source over, in the canvas's order of channels; a half-covered
// pixel half the colour; the coverage placed on the canvas and cut to it.
TEST(OutlinePainting, PaintsTheColourOverTheCanvasWhereCovered) {
  std::vector<std::uint8_t> pixels(4 * 3 * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0;
    pixels[i + 1] = 0;
    pixels[i + 2] = 100;
    pixels[i + 3] = 255;  // opaque
  }
  Coverage coverage(2, 2);
  ASSERT_TRUE(coverage.fill(rectangle(0, 0, 1.5, 2), {}));
  const outline::Canvas canvas{pixels.data(), 4, 3, 16, outline::PixelOrder::PremultipliedBgra};
  outline::paintOver(canvas, 3, 1, coverage, {200, 20, 0, 1});  // its right half is cut off
  const auto at = [&](int x, int y) { return &pixels[std::size_t(y * 16 + x * 4)]; };
  EXPECT_EQ(at(3, 1)[0], 0);    // blue
  EXPECT_EQ(at(3, 1)[1], 20);   // green
  EXPECT_EQ(at(3, 1)[2], 200);  // red
  EXPECT_EQ(at(3, 1)[3], 255);
  EXPECT_EQ(at(3, 0)[2], 100) << "above the coverage";
  EXPECT_EQ(at(2, 1)[2], 100) << "left of it";

  std::vector<std::uint8_t> clear(4 * 2, 0);
  Coverage half(2, 1);
  ASSERT_TRUE(half.fill(rectangle(0, 0, 1.5, 1), {}));
  outline::paintOver({clear.data(), 2, 1, 8, outline::PixelOrder::PremultipliedRgba}, 0, 0, half,
                     {200, 100, 50, 0.8});
  const std::vector<std::uint8_t> expected{160, 80, 40, 204, 80, 40, 20, 102};
  EXPECT_EQ(clear, expected);
}

}  // namespace
