// quellpad-window-screens: drives the real window through every screen over the virtual
// controller and saves each as a PNG, so anyone can see the product without a device:
// Plug-in, Reset-key, Ready, Updating (each frame of the animation), Success, Failure.
//
//   quellpad-window-screens OUTPUT_DIR [SCALE]     (offscreen; SCALE 1 or 2)
#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>

#include "core/updater_state.h"
#include "platform/emulated/virtual_controller.h"
#include "ui/main_form.h"

namespace {

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR [SCALE]\n", argv[0]);
    return 2;
  }
  const QString scale = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("1");
  qputenv("QT_SCALE_FACTOR", scale.toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(".")) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  bool allSaved = true;
  auto save = [&](QWidget& window, const QString& name) {
    const QString path = out.filePath(QStringLiteral("%1@%2x.png").arg(name, scale));
    const bool saved = window.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    allSaved &= saved;
  };

  emulated::Bus& bus = emulated::Bus::instance();
  emulated::VirtualController controller(bus);
  TForm1 form;
  form.show();
  settle();
  form.Timer1Timer();
  save(form, "plug-in");

  controller.plugInHoldingUpdateKeys();
  settle();
  save(form, "reset-key");

  controller.pressResetKey();
  settle();
  save(form, "ready");

  // The animation moves on at each tick; take one frame at four points of the stream.
  int frame = 0;
  bool capturing = true;
  QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, [&](int position) {
    if (capturing && position % 100 == 0 && position <= 400) {
      form.Timer1Timer();
      save(form, QStringLiteral("updating-%1").arg(++frame));
    }
  });
  form.Button3Click();
  bus.advance(5000);
  settle();
  form.Timer3->stop();
  form.Timer3Timer();
  save(form, "success");

  // Back to Ready, then a run after which the chip stays in its boot loader.
  form.Timer2->stop();
  controller.settings().afterRun = emulated::VirtualController::AfterRun::StaysInLoader;
  controller.plugInBootLoader();
  settle();
  form.Timer2Timer();
  capturing = false;
  form.Button3Click();
  bus.advance(5000);
  settle();
  form.Timer3->stop();
  form.Timer3Timer();
  save(form, "failure");
  form.Timer2->stop();
  form.close();
  return allSaved ? 0 : 1;
}
