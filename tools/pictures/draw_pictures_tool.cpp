// quellpad-draw-pictures: draws, at build time, every picture of the window at each scale of
// kDrawnScalesPercent with the program's own drawing code, and writes them as the program
// carries them (src/pictures/drawn_pictures.h).
//
//   quellpad-draw-pictures OUTPUT_DIR [PIXELS_FILE]
//
// writes OUTPUT_DIR/drawn_pictures.bin (the PNG files one after another) and
// OUTPUT_DIR/drawn_pictures_index.inc (the index as a C++ table, and the files' SHA-256). Each
// file is written beside its place and renamed into it, so an interrupted build leaves no half
// file behind. The drawings' words are outlines, so what is drawn does not depend on the
// fonts this machine has.
//
// With PIXELS_FILE it also writes the pixels of every picture at 100 %, as drawn, for a window
// of another system to compare what it decodes with: for each picture in number order three
// little-endian 32-bit words (number, width, height), then its rows from the top, each pixel
// four bytes R, G, B, A with the colour not multiplied by alpha (as PNG keeps it).
// Exit status: 0 written, 1 a drawing or a file failed (the reason on stderr), 2 bad usage.
#include <QByteArray>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pictures/drawn_pictures.h"
#include "pictures_qt/pictures.h"
#include "png_encode.h"

namespace {

bool writeFile(const QString& path, const QByteArray& contents) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
    return true;
  std::fprintf(stderr, "quellpad-draw-pictures: %s: %s\n", qPrintable(path),
               qPrintable(file.errorString()));
  return false;
}

// Whether every pixel is opaque. Not the same as the picture covering its frame: at a scale
// where its edge falls inside a device pixel, that pixel is only partly covered.
bool everyPixelOpaque(const QImage& picture) {
  const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x)
      if (qAlpha(row[x]) != 255) return false;
  }
  return true;
}

// The picture as a PNG file, without an alpha channel when every pixel is opaque (a quarter
// smaller), in the form that decodes quickly (png_encode.h). Empty if it cannot be encoded.
QByteArray encode(const QImage& picture, bool opaque) {
  const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t(rgba.width()) * std::size_t(rgba.height()) * 4);
  for (int y = 0; y < rgba.height(); ++y) {
    const uchar* row = rgba.constScanLine(y);
    pixels.insert(pixels.end(), row, row + std::size_t(rgba.width()) * 4);
  }
  const std::vector<unsigned char> file = png::encode(pixels, rgba.width(), rgba.height(), opaque);
  return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
}

void appendWord(QByteArray& out, quint32 word) {
  for (int shift = 0; shift < 32; shift += 8) out.append(char((word >> shift) & 0xFF));
}

void appendPixels(QByteArray& out, int number, const QImage& image) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  appendWord(out, quint32(number));
  appendWord(out, quint32(rgba.width()));
  appendWord(out, quint32(rgba.height()));
  for (int y = 0; y < rgba.height(); ++y)
    out.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), qsizetype(rgba.width()) * 4);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: quellpad-draw-pictures OUTPUT_DIR [PIXELS_FILE]\n");
    return 2;
  }
  // No screen is needed: the drawings are images. The platform is set here rather than by the
  // build's environment so that the tool runs the same from a terminal.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);

  QByteArray files;
  QByteArray index;
  QByteArray pixels;                                // at 100 %, for PIXELS_FILE
  QList<std::pair<QByteArray, qsizetype>> written;  // each file once, with its offset
  for (int number = kFirstPicture; number <= kLastPicture; ++number) {
    const PictureDescription& picture = pictureDescription(number);
    for (const int percent : kDrawnScalesPercent) {
      const QImage image = drawLayers(picture.geometry.size(), picture.layers, percent / 100.0);
      const bool opaque = !image.isNull() && everyPixelOpaque(image);
      const QByteArray png = image.isNull() ? QByteArray() : encode(image, opaque);
      if (png.isEmpty()) {
        std::fprintf(stderr, "quellpad-draw-pictures: Image%d at %d %% could not be drawn\n",
                     number, percent);
        return 1;
      }
      if (percent == 100 && argc == 3) appendPixels(pixels, number, image);
      qsizetype offset = -1;
      for (const auto& [file, at] : written)
        if (file == png) offset = at;
      if (offset < 0) {
        offset = files.size();
        written.append({png, offset});
        files.append(png);
      }
      index += QStringLiteral("    {%1, %2, %3, %4, %5, %6, %7, %8, %9},\n")
                   .arg(number)
                   .arg(percent)
                   .arg(image.width())
                   .arg(image.height())
                   .arg(offset)
                   .arg(png.size())
                   .arg(opaque ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(picture.geometry.x())
                   .arg(picture.geometry.y())
                   .toUtf8();
    }
  }

  const QByteArray digest = QCryptographicHash::hash(files, QCryptographicHash::Sha256).toHex();
  const QByteArray table =
      "// Written by quellpad-draw-pictures with drawn_pictures.bin; not to be edited.\n"
      "// number, scale %, width, height, offset, size, opaque, left, top\n"
      "constexpr DrawnPicture kDrawnPictureIndex[] = {\n" +
      index +
      "};\n"
      "[[maybe_unused]] constexpr char kDrawnPicturesSha256[] = \"" +
      digest + "\";\n";
  if (!writeFile(folder + "/drawn_pictures.bin", files)) return 1;
  if (!writeFile(folder + "/drawn_pictures_index.inc", table)) return 1;
  if (argc == 3 && !writeFile(QString::fromLocal8Bit(argv[2]), pixels)) return 1;
  std::printf("quellpad-draw-pictures: %lld bytes of PNG, SHA-256 %s\n",
              static_cast<long long>(files.size()), digest.constData());
  return 0;
}
