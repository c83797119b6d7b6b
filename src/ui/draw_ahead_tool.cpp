// quellpad-draw-ahead: draws, at build time, the drawings that the program carries ready-made
// (drawingsDrawnAhead() in pictures.h), with the program's own drawing code.
//
//   quellpad-draw-ahead OUTPUT_DIR
//
// writes OUTPUT_DIR/drawn_ahead.argb (the pixels, as drawnAheadPixels() gives them) and
// OUTPUT_DIR/drawn_ahead_digest.h (their size and SHA-256). Each file is written beside its
// place and renamed into it, so an interrupted build leaves no half file behind.
// Exit status: 0 written, 1 a drawing or a file failed (the reason on stderr), 2 bad usage.
#include <QByteArray>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <cstdio>

#include "ui/pictures.h"

namespace {

bool writeFile(const QString& path, const QByteArray& contents) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
    return true;
  std::fprintf(stderr, "quellpad-draw-ahead: %s: %s\n", qPrintable(path),
               qPrintable(file.errorString()));
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quellpad-draw-ahead OUTPUT_DIR\n");
    return 2;
  }
  // No screen is needed: the drawings are images. The platform is set here rather than by the
  // build's environment so that the tool runs the same from a terminal.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);

  QByteArray pixels;
  for (const DrawnAhead& drawing : drawingsDrawnAhead()) {
    const QImage image = drawLayers(drawing.size, drawing.layers, 1.0);
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied ||
        image.bytesPerLine() != image.width() * 4) {
      std::fprintf(stderr, "quellpad-draw-ahead: the %dx%d drawing could not be drawn\n",
                   drawing.size.width(), drawing.size.height());
      return 1;
    }
    pixels.append(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
  }

  const QByteArray digest = QCryptographicHash::hash(pixels, QCryptographicHash::Sha256).toHex();
  const QByteArray header =
      "// Written by quellpad-draw-ahead with drawn_ahead.argb; not to be edited.\n"
      "#pragma once\n\n"
      "inline constexpr long long kDrawnAheadBytes = " +
      QByteArray::number(pixels.size()) +
      ";\n"
      "inline constexpr char kDrawnAheadSha256[] = \"" +
      digest + "\";\n";
  if (!writeFile(folder + "/drawn_ahead.argb", pixels)) return 1;
  if (!writeFile(folder + "/drawn_ahead_digest.h", header)) return 1;
  return 0;
}
