#include "ui/screen_reader.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>

namespace screen_reader {
namespace {

constexpr const char* kWindowProperty = "quellpadFollowedWindow";

// The updater's window is a plain QWidget, which Qt reports as a "filler"; as the
// application's main window it is a frame, named by its caption (the window title).
QAccessibleInterface* windowAsFrame(const QString& /*className*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr || !widget->isWindow() || !widget->property(kWindowProperty).toBool())
    return nullptr;
  return new QAccessibleWidget(widget, QAccessible::Window);
}

// Which screen a picture being shown stands for, and its words; nullptr for the rest.
struct ScreenPicture {
  int number;
  const char* words;  // nullptr: the picture's own accessible name (a banner's words)
};
constexpr ScreenPicture kScreens[] = {
    {2, kPlugInWords},     // the plug-in animation's first frame
    {18, kResetKeyWords},  // the reset-key screen
    {14, nullptr},         // "Ready to update firmware"
    {15, nullptr},         // "Updating... Do not remove the controller !"
    {11, kSuccessWords},   // the controller with a tick
    {12, kFailureWords},   // the controller with a cross
};

class StatusLine : public QLabel {
 public:
  StatusLine(QWidget* window, QLabel* const* pictures, int pictureCount) : QLabel(window) {
    setObjectName("ScreenAnnouncement");
    setAccessibleDescription(kStatusLineDescription);
    // Seen by the accessibility layer (shown, on the window), not by the eye: one pixel in
    // the corner, drawn in no colour, below every picture.
    setGeometry(0, 0, 1, 1);
    QPalette transparent = palette();
    transparent.setColor(QPalette::WindowText, Qt::transparent);
    setPalette(transparent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    lower();
    for (const ScreenPicture& screen : kScreens)
      if (screen.number <= pictureCount && pictures[screen.number] != nullptr)
        pictures[screen.number]->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    for (const ScreenPicture& screen : kScreens) {
      auto* picture = static_cast<QLabel*>(watched);
      if (picture->objectName() != QStringLiteral("Image%1").arg(screen.number)) continue;
      say(screen.words != nullptr ? QString::fromUtf8(screen.words) : picture->accessibleName());
    }
    return false;
  }

 private:
  void say(const QString& words) {
    // An animation shows its frame again at every tick: the same screen is said once.
    if (words == text()) return;
    setText(words);
    setAccessibleName(words);  // sends the name-change event a screen reader speaks
  }
};

}  // namespace

void followWindow(QWidget* window, QLabel* const* pictures, int pictureCount) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&windowAsFrame);
    return true;
  }();
  (void)factoryInstalled;
  window->setProperty(kWindowProperty, true);
  if (auto* progress = window->findChild<QProgressBar*>("ProgressBar1"))
    progress->setAccessibleName(kProgressName);
  new StatusLine(window, pictures, pictureCount);
}

}  // namespace screen_reader
