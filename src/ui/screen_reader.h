// What a screen reader needs to follow the window through an update (over AT-SPI on Linux,
// the native controls on Windows):
//   - the window is a frame whose name is its caption;
//   - the progress bar has a name and reports its value;
//   - each change of screen is said by a status line that the accessibility layer sees and the
//     eye does not: the banner's own words where the screen shows a banner, fixed words of our
//     own for the screens that have none (reset key, plug in, success, failure).
// The words are the form's (form/screen_words.h), which the Windows window says too.
// Kept apart from the window's logic: it only watches which pictures are shown.
#pragma once

class QWidget;
class QLabel;

namespace screen_reader {

// Names the window's controls for assistive technology and adds the status line. `window` is
// the updater's window; `pictures` its picture labels by number ([0] unused).
void followWindow(QWidget* window, QLabel* const* pictures, int pictureCount);

}  // namespace screen_reader
