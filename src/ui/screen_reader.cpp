#include "ui/screen_reader.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>

#include "form/screen_words.h"
#include "words/words.h"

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

class StatusLine : public QLabel {
 public:
  StatusLine(QWidget* window, QLabel* const* pictures, int pictureCount) : QLabel(window) {
    setObjectName("ScreenAnnouncement");
    setAccessibleDescription(QString::fromUtf8(words::tr(form::kStatusLineDescription)));
    // Seen by the accessibility layer (shown, on the window), not by the eye: one pixel in
    // the corner, drawn in no colour, below every picture.
    setGeometry(0, 0, 1, 1);
    QPalette transparent = palette();
    transparent.setColor(QPalette::WindowText, Qt::transparent);
    setPalette(transparent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    lower();
    for (const form::ScreenWords& screen : form::kScreenWords)
      if (screen.picture <= pictureCount && pictures[screen.picture] != nullptr)
        pictures[screen.picture]->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    for (const form::ScreenWords& screen : form::kScreenWords)
      if (watched->objectName() == QStringLiteral("Image%1").arg(screen.picture))
        say(QString::fromUtf8(words::tr(screen.words)));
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
    progress->setAccessibleName(QString::fromUtf8(words::tr(form::kProgressName)));
  new StatusLine(window, pictures, pictureCount);
}

}  // namespace screen_reader
