// Which of the window's screens a screenshot shows.
//
// The references are the screens as quellpad-screens composes them from the window's own
// pictures (scale 1). A screenshot's window area is compared with each, pixel by pixel; the
// nearest is the screen shown, provided it is near enough: the button's and the progress
// bar's looks differ a little between the tool and the real window, another screen a lot.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QRect>

#include "window_frame.h"

namespace e2e {

struct ScreenMatch {
  std::string name;     // the nearest reference screen, "" if none is near enough
  std::string nearest;  // the nearest one, near enough or not
  double distance = 0;  // mean absolute difference per colour channel (0..255)
  double runnerUp = 0;  // the same for the second nearest
};

class ScreenMatcher {
 public:
  // Loads "<directory>/<name>.png" for each name; throws std::runtime_error if one is missing.
  ScreenMatcher(const std::string& directory, const std::vector<std::string>& names);
  // Loads each {name, file}; throws std::runtime_error if one is missing.
  explicit ScreenMatcher(const std::vector<std::pair<std::string, std::string>>& namedFiles);

  // Compares the `frame` part of the screenshot file with every reference. Throws if the file
  // cannot be read or the frame is not the references' size or not inside the screenshot.
  ScreenMatch match(const std::string& screenshotFile, const WindowFrame& frame) const;
  // Compares a picture of the window's client area with every reference, leaving out the
  // pixels inside `masked` (client coordinates): controls whose look is the system's. Throws if
  // it is not the references' size.
  ScreenMatch match(const QImage& window, const std::vector<QRect>& masked = {}) const;

  // Nearer than this counts as showing the screen.
  static constexpr double kMaxDistance = 3.0;

 private:
  struct Reference {
    std::string name;
    QImage image;
  };
  std::vector<Reference> references_;
};

}  // namespace e2e
