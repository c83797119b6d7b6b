// quellpad-screens: composes every screen of the window from its pictures alone and writes
// each one as a PNG, at scale 1 and at scale 2, so the pictures can be judged as the user will
// see them: stacked by number on the cream client area, with the Update button and the
// progress bar where the screen has them.
//
//   quellpad-screens [--language CODE] [OUTPUT_DIR]      (default: ./screenshots)
//
// --language draws the pictures' words in that language (a catalogue's code: "ja", "pt_BR";
// English for one the program carries no words for).
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pictures_qt/pictures.h"

namespace {

const QSize kClientArea(639, 479);
const QColor kCream(0xff, 0xfb, 0xf0);
const QRect kButtonFrame(8, 424, 75, 25);
const QRect kProgressFrame(89, 361, 481, 17);
constexpr int kProgressMaximum = 550;

struct Screen {
  QString name;
  std::vector<int> pictures;  // any order; drawn by number, lowest first
  bool button = false;
  int progress = -1;  // progress bar position, -1 when the screen has no bar
};

std::vector<Screen> allScreens() {
  std::vector<Screen> screens{
      {QStringLiteral("ready"), {1, 6, 14}, true}, {QStringLiteral("reset-key"), {1, 18}},
      {QStringLiteral("plug-in"), {1, 2}},         {QStringLiteral("success"), {1, 11}},
      {QStringLiteral("failure"), {1, 12}},
  };
  for (int frame = 7; frame <= 10; ++frame)
    screens.push_back({QStringLiteral("updating-frame%1").arg(frame),
                       {1, frame, 15},
                       false,
                       18 + (frame - 6) * 100});
  for (int banner : {13, 14, 15, 16, 17, 20, 21})
    screens.push_back({QStringLiteral("banner-image%1").arg(banner), {1, banner}});
  return screens;
}

// Paints a widget as the window will show it, at `frame` in client coordinates.
void paintWidget(QPainter& painter, QWidget& widget, const QRect& frame) {
  widget.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
  widget.resize(frame.size());
  widget.render(&painter, frame.topLeft(), QRegion(), QWidget::DrawChildren);
}

bool writeScreen(const Screen& screen, qreal scale, const QString& path) {
  QImage image(kClientArea * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(kCream);
  QPainter painter(&image);

  std::vector<int> stack = screen.pictures;
  std::sort(stack.begin(), stack.end());
  for (int number : stack) {
    const QPixmap picture = renderPicture(number, scale);
    if (picture.isNull()) {
      std::fprintf(stderr, "quellpad-screens: Image%d could not be drawn\n", number);
      return false;
    }
    painter.drawPixmap(pictureDescription(number).geometry.topLeft(), picture);
  }
  // The button and the progress bar are window controls: always above every picture.
  if (screen.progress >= 0) {
    QProgressBar bar;
    bar.setRange(0, kProgressMaximum);
    bar.setValue(screen.progress);
    bar.setTextVisible(false);
    paintWidget(painter, bar, kProgressFrame);
  }
  if (screen.button) {
    QPushButton button(QStringLiteral("Update"));
    paintWidget(painter, button, kButtonFrame);
  }
  painter.end();
  if (!image.save(path)) {
    std::fprintf(stderr, "quellpad-screens: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

bool writePicture(int number, qreal scale, const QString& path) {
  const QPixmap picture = renderPicture(number, scale);
  if (picture.isNull() || !picture.save(path)) {
    std::fprintf(stderr, "quellpad-screens: cannot draw or write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--language") == 0) {
    setPicturesLanguage(argv[2]);
    first = 3;
  }
  if (argc > first + 1) {
    std::fprintf(stderr, "usage: quellpad-screens [--language CODE] [OUTPUT_DIR]\n");
    return 2;
  }
  const QString outputDir =
      argc > first ? QString::fromLocal8Bit(argv[first]) : QStringLiteral("screenshots");
  if (!QDir().mkpath(outputDir + QStringLiteral("/pictures"))) {
    std::fprintf(stderr, "quellpad-screens: cannot create %s\n", qPrintable(outputDir));
    return 1;
  }

  bool ok = true;
  int written = 0;
  for (const Screen& screen : allScreens()) {
    for (qreal scale : {1.0, 2.0}) {
      const QString suffix = scale == 1.0 ? QString() : QStringLiteral("@2x");
      ok = writeScreen(screen, scale,
                       QStringLiteral("%1/%2%3.png").arg(outputDir, screen.name, suffix)) &&
           ok;
      ++written;
    }
  }
  // Each picture alone on its own ground, as it is drawn, for a closer look.
  for (int number = kFirstPicture; number <= kLastPicture; ++number) {
    ok = writePicture(number, 2.0,
                      outputDir + QStringLiteral("/pictures/image%1@2x.png").arg(number)) &&
         ok;
    ++written;
  }
  std::printf("quellpad-screens: %d files in %s\n", written, qPrintable(outputDir));
  return ok ? 0 : 1;
}
