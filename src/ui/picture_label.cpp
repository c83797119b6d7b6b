#include "ui/picture_label.h"

#include <QEvent>

#include "pictures_qt/pictures.h"

PictureLabel::PictureLabel(int number, QWidget* parent) : QLabel(parent), number_(number) {}

void PictureLabel::drawForCurrentRatio() {
  const qreal ratio = devicePixelRatioF();
  if (ratio == drawnRatio_) return;
  // Remembered also when the drawing fails: a picture that cannot be drawn is not tried again
  // at every paint; it stays empty, and its layer's warning has been logged once.
  drawnRatio_ = ratio;
  setPixmap(renderPicture(number_, ratio));
}

bool PictureLabel::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      drawForCurrentRatio();
      break;
    case QEvent::ScreenChangeInternal:
      // The window went to another screen, perhaps with another ratio. A picture on view is
      // drawn anew before the window repaints; a hidden one lets go of its pixels and is
      // drawn when it is shown again.
      if (isVisible()) {
        drawForCurrentRatio();
      } else if (drawnRatio_ != devicePixelRatioF()) {
        clear();
        drawnRatio_ = 0;
      }
      break;
    default:
      break;
  }
  return QLabel::event(event);
}

void PictureLabel::paintEvent(QPaintEvent* event) {
  // The ratio can change without a screen change (a screen's scale set anew); the pixels must
  // then still fit the screen. This costs a second paint, once per change.
  drawForCurrentRatio();
  QLabel::paintEvent(event);
}
