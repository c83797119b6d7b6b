// Words drawn from their outlines at run time, at any scale, free of any toolkit: every window
// and the build's own tools fill the same paths with the same arithmetic, so a language's words
// look alike wherever they are shown, and its outlines are all a program carries of them.
//
// A path is made of moves, lines and quadratic and cubic curves, filled by the non-zero rule.
// Each pixel is covered by the exact area of the path inside it (the signed-area accumulation
// of font renderers such as font-rs and stb_truetype): no sampling grid, so an edge is
// antialiased the same at every scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace outline {

struct Point {
  double x = 0;
  double y = 0;
};

enum class Op : std::uint8_t { Move, Line, Quad, Cubic, Close };

struct Command {
  Op op = Op::Move;
  Point to;  // the point the command ends at (none for Close)
  Point c1;  // the control point of a Quad, the first of a Cubic
  Point c2;  // the second control point of a Cubic
};

// Coordinates beyond this (in the path's own units, or in device pixels once placed) are taken
// as a damaged path and refuse the whole path rather than make a runaway number of rows.
inline constexpr double kMaxCoordinate = 1 << 20;
// The largest area a coverage covers, in pixels: far more than a 640 x 480 picture at 800 %.
inline constexpr std::size_t kMaxPixels = std::size_t{1} << 26;

class Path {
 public:
  void moveTo(double x, double y) { commands_.push_back({Op::Move, {x, y}, {}, {}}); }
  void lineTo(double x, double y) { commands_.push_back({Op::Line, {x, y}, {}, {}}); }
  void quadTo(double cx, double cy, double x, double y) {
    commands_.push_back({Op::Quad, {x, y}, {cx, cy}, {}});
  }
  void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    commands_.push_back({Op::Cubic, {x, y}, {c1x, c1y}, {c2x, c2y}});
  }
  void close() { commands_.push_back({Op::Close, {}, {}, {}}); }

  const std::vector<Command>& commands() const { return commands_; }
  bool empty() const { return commands_.empty(); }
  // Whether every coordinate is a finite number within kMaxCoordinate.
  bool usable() const;

 private:
  std::vector<Command> commands_;
};

// Where a path lands on a coverage: device = path * scale + offset (the offset in device
// pixels, so that a coverage can hold just the part of a canvas a path covers).
struct Placement {
  double scale = 1;
  double offsetX = 0;
  double offsetY = 0;
};

// How much of each pixel of a width x height area paths cover, 0 to 1. Filling adds a path's
// signed area; coverage() then sums each row from the left. Paths filled into one coverage
// count as one path (their windings add up), and parts outside the area are cut off.
class Coverage {
 public:
  // An area of 0 pixels, or more than kMaxPixels, is empty and takes no path.
  Coverage(int width, int height);

  // Adds `path` at `placement`. False, with nothing added, if the path or its placement holds
  // a coordinate that is not usable (not finite, beyond kMaxCoordinate), or the area is empty.
  bool fill(const Path& path, const Placement& placement);

  int width() const { return width_; }
  int height() const { return height_; }
  // The coverage of every pixel, rows from the top; once asked for, no path is added any more.
  const std::vector<float>& coverage();

 private:
  void addLine(Point from, Point to);
  void addClippedLine(Point from, Point to);

  int width_ = 0;
  int height_ = 0;
  std::size_t stride_ = 0;       // width + 2: a line at the right edge writes two cells on
  std::vector<float> areas_;     // the signed areas, (width + 2) a row
  std::vector<float> coverage_;  // summed, once asked for
};

// A colour not multiplied by its alpha, with an opacity that fades it as a whole.
struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  double alpha = 1;  // 0..1
};

enum class PixelOrder {
  PremultipliedBgra,  // Qt's ARGB32_Premultiplied on a little-endian machine, and AlphaBlend's
  PremultipliedRgba,
};

struct Canvas {
  std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes from one row to the next
  PixelOrder order = PixelOrder::PremultipliedBgra;
};

// `colour` painted over `canvas` where `coverage` covers it (source over), the coverage's top
// left at (left, top) of the canvas. Only the part the two share is painted.
void paintOver(const Canvas& canvas, int left, int top, Coverage& coverage, const Colour& colour);

}  // namespace outline
