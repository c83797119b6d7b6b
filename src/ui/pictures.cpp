// The pictures' layers, places and names, and their rendering.
#include "ui/pictures.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtGlobal>

#include <array>
#include <cmath>
#include <map>

namespace {

constexpr QRect kFullFrame(0, 0, 640, 480);
constexpr QRect kInstructionFrame(0, 0, 638, 481);

QString resourceOf(const char* file) {
  return QStringLiteral(":/pictures/") + QLatin1String(file);
}

// Where the shared drawings stand in each scene. The instruction layers' marks and cable are
// drawn for the PC and the controller at exactly these places.
constexpr QPointF kInstructionPcAt(60, 118);
constexpr QPointF kInstructionControllerAt(262, 96);
constexpr QPointF kLinkPcAt(58, 112);
constexpr QPointF kLinkControllerAt(296, 128);
constexpr qreal kLinkControllerScale = 0.85;
// The transfer bars fill the gap between the PC (right edge x 180) and the controller (left
// edge x 303), left to right.
constexpr QPointF kFirstBarAt(191, 192);
constexpr qreal kBarPitch = 26;
constexpr int kBarCount = 4;
constexpr QPointF kResultControllerAt(96, 120);

constexpr QLatin1String kStepsOneAndTwo(
    "Please press D-pad Right and L3, hold it, then connect the controller to PC.");
constexpr QLatin1String kStepThree("Keep pressing D-pad Right and L3, and then press Reset Key.");

QList<PictureLayer> instructionLayers(qreal stepsOneAndTwoOpacity) {
  return {
      {resourceOf("background.svg"), {}},
      {resourceOf("pc.svg"), kInstructionPcAt},
      {resourceOf("controller.svg"), kInstructionControllerAt},
      {resourceOf("instructions.svg"), {}},
      {resourceOf("instructions-hold.svg"), {}, 1.0, stepsOneAndTwoOpacity},
  };
}

QList<PictureLayer> linkLayers(int bars) {
  QList<PictureLayer> layers{
      {resourceOf("pc.svg"), kLinkPcAt},
      {resourceOf("controller.svg"), kLinkControllerAt, kLinkControllerScale},
  };
  for (int i = 0; i < bars; ++i)
    layers.append({resourceOf("bar.svg"), kFirstBarAt + QPointF(i * kBarPitch, 0)});
  return layers;
}

QList<PictureLayer> resultLayers(const char* mark, QPointF markAt) {
  return {
      {resourceOf("controller.svg"), kResultControllerAt},
      {resourceOf(mark), markAt},
  };
}

PictureSpec banner(int number, QRect geometry, const char* file, const QString& text) {
  return {number, geometry, false, {{resourceOf(file), {}}}, text};
}

std::array<PictureSpec, kLastPicture> buildSpecs() {
  const QString instructions = QStringLiteral("Firmware Update. 1 and 2: ") + kStepsOneAndTwo +
                               QStringLiteral(" 3: ") + kStepThree;
  const QString stepThreeNext = QStringLiteral("Firmware Update. Next, 3: ") + kStepThree +
                                QStringLiteral(" Done, 1 and 2: ") + kStepsOneAndTwo;
  const QString transfer =
      QStringLiteral("Transferring the firmware from the PC to the controller");
  const QList<PictureLayer> plugIn = instructionLayers(1.0);
  // Steps 1 and 2 are done once the controller is attached: they fade so that step 3 leads.
  const QList<PictureLayer> resetKey = instructionLayers(0.3);

  return {{
      {1,
       kFullFrame,
       true,
       {{resourceOf("background.svg"), {}}},
       QStringLiteral("Firmware Update")},
      {2, kInstructionFrame, true, plugIn, instructions},
      {3, kInstructionFrame, true, plugIn, instructions},
      {4, kInstructionFrame, true, plugIn, instructions},
      {5, kInstructionFrame, true, plugIn, instructions},
      {6, kFullFrame, false, linkLayers(0), QStringLiteral("The PC and the controller")},
      {7, kFullFrame, false, linkLayers(1), transfer},
      {8, kFullFrame, false, linkLayers(2), transfer},
      {9, kFullFrame, false, linkLayers(3), transfer},
      {10, kFullFrame, false, linkLayers(kBarCount), transfer},
      {11, kFullFrame, false, resultLayers("tick.svg", {362, 118}),
       QStringLiteral("The controller with a green tick: the update succeeded")},
      {12, kFullFrame, false, resultLayers("cross.svg", {372, 118}),
       QStringLiteral("The controller with a red cross: the update failed")},
      banner(13, {104, 424, 449, 38}, "banner-plug-in-and-switch.svg",
             QStringLiteral("Please plug in controller and switch to updata mode")),
      banner(14, {0, 415, 640, 36}, "banner-ready.svg", QStringLiteral("Ready to update firmware")),
      banner(15, {160, 420, 366, 43}, "banner-updating.svg",
             QStringLiteral("Updating... Do not remove the controller !")),
      banner(16, {121, 384, 432, 98}, "banner-success.svg",
             QStringLiteral("Update successful. \"Please release the update mode\"")),
      banner(17, {232, 407, 184, 55}, "banner-failed.svg", QStringLiteral("Update Failed")),
      {18, kInstructionFrame, true, resetKey, stepThreeNext},
      {19, kInstructionFrame, true, resetKey, stepThreeNext},
      banner(20, {226, 420, 236, 43}, "banner-plug-in.svg",
             QStringLiteral("\"Please plug in controller\"")),
      banner(21, {232, 421, 219, 42}, "banner-switch.svg",
             QStringLiteral("\"switch to updata mode\"")),
  }};
}

const std::array<PictureSpec, kLastPicture>& allSpecs() {
  static const std::array<PictureSpec, kLastPicture> specs = buildSpecs();
  return specs;
}

QImage transparentImage(QSize logicalSize, qreal devicePixelRatio) {
  QImage image(qRound(logicalSize.width() * devicePixelRatio),
               qRound(logicalSize.height() * devicePixelRatio),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  return image;
}

// Paints one layer in the picture's logical coordinates. False if its drawing cannot be read.
bool paintLayer(QPainter& painter, const PictureLayer& layer) {
  QSvgRenderer renderer(layer.resource);
  if (!renderer.isValid()) {
    qWarning("picture layer %s: not a readable SVG drawing", qPrintable(layer.resource));
    return false;
  }
  painter.save();
  painter.translate(layer.origin);
  painter.scale(layer.scale, layer.scale);
  renderer.render(&painter, QRectF(QPointF(0, 0), renderer.viewBoxF().size()));
  painter.restore();
  return true;
}

QImage drawPicture(const PictureSpec& description, qreal devicePixelRatio) {
  const QSize size = description.geometry.size();
  QImage picture = transparentImage(size, devicePixelRatio);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const PictureLayer& layer : description.layers) {
    if (layer.opacity >= 1.0) {
      if (!paintLayer(painter, layer)) return {};
      continue;
    }
    // A faded layer is drawn apart first: with the painter's opacity alone, shapes that overlap
    // within the layer (a mark's circle and its digit) would show through one another.
    QImage faded = transparentImage(size, devicePixelRatio);
    QPainter layerPainter(&faded);
    layerPainter.setRenderHint(QPainter::Antialiasing);
    const bool painted = paintLayer(layerPainter, layer);
    layerPainter.end();
    if (!painted) return {};
    painter.save();
    painter.setOpacity(layer.opacity);
    painter.drawImage(QPointF(0, 0), faded);
    painter.restore();
  }
  return picture;
}

// The first picture drawn exactly like `description` (Image2 for its copies Image3..Image5).
int firstAlike(const PictureSpec& description) {
  for (const PictureSpec& other : allSpecs())
    if (other.geometry.size() == description.geometry.size() && other.layers == description.layers)
      return other.number;
  return description.number;
}

bool hasCopies(int original) {
  for (const PictureSpec& other : allSpecs())
    if (other.number != original && firstAlike(other) == original) return true;
  return false;
}

}  // namespace

const PictureSpec& pictureSpec(int number) {
  static const PictureSpec none;
  if (number < kFirstPicture || number > kLastPicture) return none;
  return allSpecs()[static_cast<std::size_t>(number - kFirstPicture)];
}

QPixmap renderPicture(int number, qreal devicePixelRatio) {
  const PictureSpec& description = pictureSpec(number);
  if (description.number == 0) return {};
  if (!std::isfinite(devicePixelRatio) || devicePixelRatio <= 0 ||
      devicePixelRatio > kMaxDevicePixelRatio)
    return {};

  // The instruction pictures are the costliest to draw and come twice or four times, so the
  // drawing of the first of them is kept and its copies take it from there. Only the latest
  // ratio is kept: a window moved to another screen draws everything anew anyway.
  static std::map<int, QImage> drawn;
  static qreal drawnRatio = 0;
  if (devicePixelRatio != drawnRatio) {
    drawn.clear();
    drawnRatio = devicePixelRatio;
  }
  const int original = firstAlike(description);
  if (const auto kept = drawn.find(original); kept != drawn.end())
    return QPixmap::fromImage(kept->second);

  const QImage picture = drawPicture(pictureSpec(original), devicePixelRatio);
  if (picture.isNull()) return {};
  if (hasCopies(original)) drawn[original] = picture;
  return QPixmap::fromImage(picture);
}
