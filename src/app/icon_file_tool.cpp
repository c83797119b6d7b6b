// quellpad-icon-file: writes the updater's icon as a Windows icon file, for the Windows
// program's resources; the build runs it on the build machine.
//
//   quellpad-icon-file OUTPUT.ico
//
// Each size the Windows shell asks for is drawn from the desktop icon's vector drawing (the
// one the Linux window shows) and stored as a PNG image, which icon files may hold since
// Windows Vista. Exit status: 0 written, 1 a drawing or the file failed, 2 bad usage.
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

void appendLittleEndian(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quellpad-icon-file OUTPUT.ico\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  QSvgRenderer renderer(QStringLiteral(":/icons/com.quellpad.Updater.svg"));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "quellpad-icon-file: the icon's drawing cannot be read\n");
    return 1;
  }
  std::vector<QByteArray> images;
  for (const int size : kSizes) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "png")) {
      std::fprintf(stderr, "quellpad-icon-file: the %d px image cannot be encoded\n", size);
      return 1;
    }
    images.push_back(png);
  }

  // The icon directory: a 6-byte header, one 16-byte entry per image, then the images.
  QByteArray file;
  appendLittleEndian(file, 0, 2);  // reserved
  appendLittleEndian(file, 1, 2);  // an icon (2 would be a cursor)
  appendLittleEndian(file, quint32(images.size()), 2);
  quint32 offset = quint32(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = kSizes[i];
    appendLittleEndian(file, size >= 256 ? 0 : quint32(size), 1);  // 0 stands for 256
    appendLittleEndian(file, size >= 256 ? 0 : quint32(size), 1);
    appendLittleEndian(file, 0, 1);   // no palette
    appendLittleEndian(file, 0, 1);   // reserved
    appendLittleEndian(file, 1, 2);   // colour planes
    appendLittleEndian(file, 32, 2);  // bits per pixel
    appendLittleEndian(file, quint32(images[i].size()), 4);
    appendLittleEndian(file, offset, 4);
    offset += quint32(images[i].size());
  }
  for (const QByteArray& image : images) file.append(image);

  QSaveFile out(QString::fromLocal8Bit(argv[1]));
  if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit()) {
    std::fprintf(stderr, "quellpad-icon-file: %s: %s\n", argv[1], qPrintable(out.errorString()));
    return 1;
  }
  return 0;
}
