/*
 * Loads reference pictures once, then scores a window picture against each by mean colour
 * difference and reports the nearest and the second nearest. A screenshot file is first cut to the
 * window's frame and then takes the same path as a picture held in memory. Pictures on both sides
 * are converted to one 32-bit format, which the pixel loop relies on.
 */
#include "screen_match.h"

#include <QColor>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace e2e {
namespace {

// Over the pixels outside `masked`.
double meanDifference(const QImage& a, const QImage& b, const std::vector<QRect>& masked) {
  std::uint64_t total = 0, counted = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if (std::any_of(masked.begin(), masked.end(),
                      [&](const QRect& area) { return area.contains(x, y); }))
        continue;
      total += static_cast<std::uint64_t>(std::abs(qRed(rowA[x]) - qRed(rowB[x])) +
                                          std::abs(qGreen(rowA[x]) - qGreen(rowB[x])) +
                                          std::abs(qBlue(rowA[x]) - qBlue(rowB[x])));
      ++counted;
    }
  }
  // The 3 stands for the colour channels: two pixels counted, one of them off by 30 in red alone,
  // give 30 / 6 = 5.0. If the mask covers everything the result is 0.0, which match() takes for a
  // perfect fit.
  return counted == 0 ? 0.0 : static_cast<double>(total) / (3.0 * static_cast<double>(counted));
}

}  // namespace

namespace {

std::vector<std::pair<std::string, std::string>> filesIn(const std::string& directory,
                                                         const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : names) files.emplace_back(name, directory + "/" + name + ".png");
  return files;
}

}  // namespace

ScreenMatcher::ScreenMatcher(const std::string& directory, const std::vector<std::string>& names)
    : ScreenMatcher(filesIn(directory, names)) {}

ScreenMatcher::ScreenMatcher(const std::vector<std::pair<std::string, std::string>>& namedFiles) {
  for (const auto& [name, file] : namedFiles) {
    QImage image(QString::fromStdString(file));
    if (image.isNull()) throw std::runtime_error("cannot read the reference screen " + file);
    // meanDifference() reads scan lines as QRgb, which holds only for a 32-bit format.
    references_.push_back({name, image.convertToFormat(QImage::Format_RGB32)});
  }
}

ScreenMatch ScreenMatcher::match(const std::string& screenshotFile,
                                 const WindowFrame& frame) const {
  const QImage screenshot(QString::fromStdString(screenshotFile));
  if (screenshot.isNull()) throw std::runtime_error("cannot read the screenshot " + screenshotFile);
  const QRect area(frame.x, frame.y, frame.width, frame.height);
  // copy() would fill the part outside the screenshot with blank pixels, and the comparison would
  // then mislead.
  if (!screenshot.rect().contains(area))
    throw std::runtime_error("the window is not wholly on the screen");
  return match(screenshot.copy(area));
}

ScreenMatch ScreenMatcher::match(const QImage& picture, const std::vector<QRect>& masked) const {
  const QImage window = picture.convertToFormat(QImage::Format_RGB32);
  ScreenMatch result;
  // Infinity lets the first reference win whatever its distance; with a single reference runnerUp
  // stays infinite.
  result.distance = result.runnerUp = std::numeric_limits<double>::infinity();
  for (const Reference& reference : references_) {
    if (reference.image.size() != window.size())
      throw std::runtime_error("the window is " + std::to_string(window.width()) + "x" +
                               std::to_string(window.height()) + ", the screens are " +
                               std::to_string(reference.image.width()) + "x" +
                               std::to_string(reference.image.height()));
    const double distance = meanDifference(window, reference.image, masked);
    // A new nearest pushes the old one down to second: distances 5, 2, 3 give 5 with no second,
    // then 2 with 5, then 2 with 3. On a tie the earlier reference stays nearest and runnerUp
    // equals distance.
    if (distance < result.distance) {
      result.runnerUp = result.distance;
      result.distance = distance;
      result.nearest = reference.name;
    } else {
      result.runnerUp = std::min(result.runnerUp, distance);
    }
  }
  // Exactly kMaxDistance is already too far; `name` then stays empty while `nearest` still serves
  // messages.
  if (result.distance < kMaxDistance) result.name = result.nearest;
  return result;
}

}  // namespace e2e
