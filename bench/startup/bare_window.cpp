// bare-window: the yardstick for the updater's start-up. A plain Qt window of the updater's
// size and kind (fixed size, close box only, cream ground) with what its first screen holds
// in controls: a label, a push button and a hidden progress bar. No pictures, no devices.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Quellpad V3.0 20180309"));
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  window.setFixedSize(639, 479);
  QPalette background = window.palette();
  background.setColor(QPalette::Window, QColor(0xFF, 0xFB, 0xF0));
  window.setPalette(background);
  window.setAutoFillBackground(true);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSize(8);
  window.setFont(font);

  QLabel label(QStringLiteral("Firmware Update"), &window);
  label.setGeometry(0, 0, 640, 480);
  label.setAlignment(Qt::AlignCenter);
  QPushButton button(QStringLiteral("Update"), &window);
  button.setGeometry(8, 424, 75, 25);
  QProgressBar progress(&window);
  progress.setGeometry(89, 361, 481, 17);
  progress.setRange(0, 550);
  progress.hide();

  window.show();
  return QApplication::exec();
}
