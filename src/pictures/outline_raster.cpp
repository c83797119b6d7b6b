// The outline rasteriser: curves flattened into lines, each line's signed area accumulated
// into the cells it crosses, rows summed from the left.
#include "pictures/outline_raster.h"

#include <algorithm>
#include <cmath>

namespace outline {
namespace {

bool usableNumber(double value) {
  return std::isfinite(value) && std::fabs(value) <= kMaxCoordinate;
}

bool usablePoint(Point point) {
  return usableNumber(point.x) && usableNumber(point.y);
}

Point placed(Point point, const Placement& placement) {
  return {point.x * placement.scale + placement.offsetX,
          point.y * placement.scale + placement.offsetY};
}

Point between(Point a, Point b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Lines a curve is cut into: enough that none strays more than kTolerance device pixels from
// the curve (a curve's distance from its chord falls with the square of the pieces), at most
// kMaxPieces.
constexpr double kTolerance = 0.02;
constexpr int kMaxPieces = 256;

int piecesFor(double deviation) {
  const double pieces = std::ceil(std::sqrt(deviation / kTolerance));
  return std::clamp(static_cast<int>(std::isfinite(pieces) ? pieces : kMaxPieces), 1, kMaxPieces);
}

}  // namespace

bool Path::usable() const {
  for (const Command& command : commands_)
    if (!usablePoint(command.to) || !usablePoint(command.c1) || !usablePoint(command.c2))
      return false;
  return true;
}

Coverage::Coverage(int width, int height) {
  if (width <= 0 || height <= 0 || std::size_t(width) * std::size_t(height) > kMaxPixels) return;
  width_ = width;
  height_ = height;
  stride_ = std::size_t(width) + 2;
  areas_.assign(stride_ * std::size_t(height), 0.0f);
}

bool Coverage::fill(const Path& path, const Placement& placement) {
  if (areas_.empty() || !coverage_.empty() || !path.usable()) return false;
  if (!usableNumber(placement.scale) || !usableNumber(placement.offsetX) ||
      !usableNumber(placement.offsetY))
    return false;
  // Every point placed must be usable too, before anything is added.
  for (const Command& command : path.commands())
    if (!usablePoint(placed(command.to, placement)) ||
        !usablePoint(placed(command.c1, placement)) || !usablePoint(placed(command.c2, placement)))
      return false;

  Point start;    // where the contour began
  Point current;  // where the pen is
  bool open = false;
  const auto closeContour = [&] {
    if (open) addClippedLine(current, start);
    open = false;
  };
  for (const Command& command : path.commands()) {
    const Point to = placed(command.to, placement);
    switch (command.op) {
      case Op::Move:
        closeContour();
        start = current = to;
        open = true;
        break;
      case Op::Line:
        addClippedLine(current, to);
        current = to;
        open = true;
        break;
      case Op::Quad: {
        const Point c = placed(command.c1, placement);
        const double dx = current.x - 2 * c.x + to.x;
        const double dy = current.y - 2 * c.y + to.y;
        const int pieces = piecesFor(0.25 * std::hypot(dx, dy));
        Point from = current;
        for (int i = 1; i <= pieces; ++i) {
          const double t = double(i) / pieces;
          const Point next = between(between(current, c, t), between(c, to, t), t);
          addClippedLine(from, next);
          from = next;
        }
        current = to;
        open = true;
        break;
      }
      case Op::Cubic: {
        const Point c1 = placed(command.c1, placement);
        const Point c2 = placed(command.c2, placement);
        const double deviation =
            0.75 * std::max(std::hypot(current.x - 2 * c1.x + c2.x, current.y - 2 * c1.y + c2.y),
                            std::hypot(c1.x - 2 * c2.x + to.x, c1.y - 2 * c2.y + to.y));
        const int pieces = piecesFor(deviation);
        Point from = current;
        for (int i = 1; i <= pieces; ++i) {
          const double t = double(i) / pieces;
          const Point a = between(current, c1, t), b = between(c1, c2, t), d = between(c2, to, t);
          const Point next = between(between(a, b, t), between(b, d, t), t);
          addClippedLine(from, next);
          from = next;
        }
        current = to;
        open = true;
        break;
      }
      case Op::Close:
        closeContour();
        current = start;
        break;
    }
  }
  closeContour();  // an unclosed contour is filled as if closed, as SVG and fonts do
  return true;
}

// Cuts a line to the rows of the area, and to its columns: what lies left of the area still
// covers the pixels to its right, so it is moved onto the left edge; what lies right of it
// covers nothing inside and is dropped.
void Coverage::addClippedLine(Point from, Point to) {
  if (from.y == to.y) return;
  const double top = std::min(from.y, to.y), bottom = std::max(from.y, to.y);
  if (bottom <= 0 || top >= height_) return;
  const auto xAt = [&](double y) {
    return from.x + (to.x - from.x) * (y - from.y) / (to.y - from.y);
  };
  if (from.y < 0) from = {xAt(0), 0};
  if (from.y > height_) from = {xAt(height_), double(height_)};
  if (to.y < 0) to = {xAt(0), 0};
  if (to.y > height_) to = {xAt(height_), double(height_)};

  // Split where the line crosses the left and right edges.
  const double right = width_;
  Point pieces[4] = {from};
  int count = 1;
  const auto crossing = [&](double x) {
    const double t = (x - from.x) / (to.x - from.x);
    if (t > 0 && t < 1) pieces[count++] = between(from, to, t);
  };
  if (from.x != to.x) {
    if (from.x < to.x) {
      crossing(0);
      crossing(right);
    } else {
      crossing(right);
      crossing(0);
    }
  }
  pieces[count++] = to;
  for (int i = 0; i + 1 < count; ++i) {
    Point a = pieces[i], b = pieces[i + 1];
    if (std::min(a.x, b.x) >= right) continue;
    a.x = std::clamp(a.x, 0.0, right);  // right: only a split point rounded past the edge
    b.x = std::clamp(b.x, 0.0, right);
    addLine(a, b);
  }
}

// A line inside the area (0 <= x <= width, 0 <= y <= height): for each row it crosses, the
// area between the line and the row's right end, signed by the line's direction, spread over
// the cells it passes (after font-rs's accumulation).
void Coverage::addLine(Point from, Point to) {
  if (from.y == to.y) return;
  const double direction = from.y < to.y ? 1 : -1;
  if (direction < 0) std::swap(from, to);
  const double dxdy = (to.x - from.x) / (to.y - from.y);
  double x = from.x;
  const int firstRow = std::max(0, static_cast<int>(std::floor(from.y)));
  const int endRow = std::min(height_, static_cast<int>(std::ceil(to.y)));
  for (int row = firstRow; row < endRow; ++row) {
    float* cells = areas_.data() + std::size_t(row) * stride_;
    const double dy = std::min(double(row + 1), to.y) - std::max(double(row), from.y);
    const double xNext = x + dxdy * dy;
    const double d = dy * direction;
    const double x0 = std::min(x, xNext), x1 = std::max(x, xNext);
    const double x0Floor = std::floor(x0);
    const int x0i = static_cast<int>(x0Floor);
    const double x1Ceil = std::ceil(x1);
    const int x1i = static_cast<int>(x1Ceil);
    if (x1i <= x0i + 1) {
      // Within one cell: the part of the cell left of the line's middle is not covered.
      const double xmf = 0.5 * (x + xNext) - x0Floor;
      cells[x0i] += float(d - d * xmf);
      cells[x0i + 1] += float(d * xmf);
    } else {
      const double s = 1 / (x1 - x0);
      const double x0f = x0 - x0Floor;
      const double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
      const double x1f = x1 - x1Ceil + 1;
      const double am = 0.5 * s * x1f * x1f;
      cells[x0i] += float(d * a0);
      if (x1i == x0i + 2) {
        cells[x0i + 1] += float(d * (1 - a0 - am));
      } else {
        const double a1 = s * (1.5 - x0f);
        cells[x0i + 1] += float(d * (a1 - a0));
        for (int xi = x0i + 2; xi < x1i - 1; ++xi) cells[xi] += float(d * s);
        const double a2 = a1 + (x1i - x0i - 3) * s;
        cells[x1i - 1] += float(d * (1 - a2 - am));
      }
      cells[x1i] += float(d * am);
    }
    x = xNext;
  }
}

const std::vector<float>& Coverage::coverage() {
  if (coverage_.empty() && !areas_.empty()) {
    coverage_.resize(std::size_t(width_) * std::size_t(height_));
    for (int row = 0; row < height_; ++row) {
      const float* cells = areas_.data() + std::size_t(row) * stride_;
      float* out = coverage_.data() + std::size_t(row) * std::size_t(width_);
      double sum = 0;
      for (int column = 0; column < width_; ++column) {
        sum += cells[column];
        // Non-zero: any winding covers; windings that add up beyond one still cover once.
        out[column] = float(std::min(1.0, std::fabs(sum)));
      }
    }
    areas_.clear();
    areas_.shrink_to_fit();
  }
  return coverage_;
}

void paintOver(const Canvas& canvas, int left, int top, Coverage& coverage, const Colour& colour) {
  const std::vector<float>& covered = coverage.coverage();
  if (canvas.pixels == nullptr || covered.empty()) return;
  // The rows and columns of the coverage that fall on the canvas.
  const long firstColumn = std::max(0L, -long(left)), firstRow = std::max(0L, -long(top));
  const long endColumn = std::min(long(coverage.width()), long(canvas.width) - left);
  const long endRow = std::min(long(coverage.height()), long(canvas.height) - top);
  const double alpha = std::clamp(colour.alpha, 0.0, 1.0);
  const bool bgra = canvas.order == PixelOrder::PremultipliedBgra;
  const double first = bgra ? colour.blue : colour.red;
  const double third = bgra ? colour.red : colour.blue;
  for (long row = firstRow; row < endRow; ++row) {
    std::uint8_t* pixel = canvas.pixels + std::size_t(row + top) * canvas.stride +
                          std::size_t(firstColumn + left) * 4;
    const float* cover = covered.data() + std::size_t(row) * std::size_t(coverage.width());
    for (long column = firstColumn; column < endColumn; ++column, pixel += 4) {
      const double a = alpha * cover[column];
      if (a <= 0) continue;
      const double keep = 1 - a;
      const auto over = [&](std::uint8_t& channel, double source) {
        channel =
            static_cast<std::uint8_t>(std::lround(std::min(255.0, source * a + channel * keep)));
      };
      over(pixel[0], first);
      over(pixel[1], colour.green);
      over(pixel[2], third);
      over(pixel[3], 255.0);
    }
  }
}

}  // namespace outline
