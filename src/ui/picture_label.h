// A picture control of the window: a label that draws its picture only when it is first
// shown, at the device pixel ratio of the screen it is on, and again when that ratio changes.
//
// The window holds 21 pictures and a screen shows two or three of them, so most are never
// drawn at all in a session; none is drawn before the window first appears (the program may
// have decoded the ground ahead meanwhile: PicturesDecodedAhead).
#pragma once

#include <QLabel>

class PictureLabel : public QLabel {
 public:
  // `number` names the picture (1..21, see pictures_qt/pictures.h); the caller places the label.
  PictureLabel(int number, QWidget* parent);

  int pictureNumber() const { return number_; }
  // The device pixel ratio the label's pixmap was drawn for; 0 while it has none.
  qreal drawnRatio() const { return drawnRatio_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void drawForCurrentRatio();

  int number_;
  qreal drawnRatio_ = 0;
};
