// The window's pictures as the build drew them: every picture at each scale a screen is
// commonly set to, as PNG files one after another in the program's read-only data, with an
// index to find them. Toolkit-free, so that any window (Qt's, or a native one) can decode what
// it needs with the system's own PNG reader.
//
// The index and the files are written by quellpad-draw-pictures (tools/pictures) with
// the project's own drawing code; the build tool itself links a version that carries none.
#pragma once

#include <cstdint>
#include <span>

// The scales drawn ahead, in percent of 96 dpi: those a screen's scale is usually set to.
inline constexpr int kDrawnScalesPercent[] = {100, 125, 150, 200, 300};

struct DrawnPicture {
  int number = 0;        // the picture, 1..21 (Image1 to Image21)
  int scalePercent = 0;  // one of kDrawnScalesPercent
  int width = 0;         // in device pixels: the logical size times the scale, rounded
  int height = 0;
  std::uint32_t offset = 0;  // where its PNG file begins in drawnPictureBytes()
  std::uint32_t size = 0;    // the PNG file's length; pictures drawn alike share one file
  bool opaque = false;       // the file has no alpha channel: every pixel is opaque
  int left = 0;              // its place in the window's client area, in logical pixels (96 dpi)
  int top = 0;
};

// Every picture drawn ahead, by number and then by scale. Empty when the program carries none.
std::span<const DrawnPicture> drawnPictures();

// All the PNG files, one after another.
std::span<const unsigned char> drawnPictureBytes();

// The picture `number` drawn at `scalePercent`, or null when none was drawn at that scale.
const DrawnPicture* findDrawnPicture(int number, int scalePercent);

// The PNG file of `picture`; empty if its place is not inside drawnPictureBytes() (an index
// that does not belong to these files).
std::span<const unsigned char> drawnPictureFile(const DrawnPicture& picture);
