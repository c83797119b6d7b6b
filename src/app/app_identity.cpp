#include "app/app_identity.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon appIcon() {
  // Rendered here rather than through the SVG icon engine, which is a plugin that a system
  // may lack: each size is drawn from the vector drawing, sharp at any scale.
  QSvgRenderer renderer(QStringLiteral(":/icons/com.quellpad.Updater.svg"));
  QIcon icon;
  if (!renderer.isValid()) return icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void applyAppIdentity() {
  QApplication::setApplicationName("quellpad-updater");
  // No application display name: Qt would add it to every window title (" — Quellpad
  // Updater" on X11), and the window's title is the caption alone.
  // Also the Wayland app id; on X11 the window's class is the application name above, which
  // the desktop entry names as its StartupWMClass.
  QApplication::setDesktopFileName(kDesktopFileName);
}

void applyAppIcon() {
  QApplication::setWindowIcon(appIcon());
}
