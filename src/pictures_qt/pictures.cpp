// The pictures' layers, places and names, and their rendering.
#include "pictures_qt/pictures.h"

#include "form/screen_words.h"
#include "pictures/carried_words.h"
#include "pictures/drawn_pictures.h"
#include "pictures/picture_words.h"
#include "pictures/png_decode.h"
#include "words/words.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QSysInfo>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <future>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

int layersDrawn = 0;
std::atomic<int> carriedDecoded{0};  // on any thread: see PicturesDecodedAhead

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

// The instruction pictures' sentences, as drawn (in the pictures' contexts of the catalogue).
constexpr const char* kStepsOneAndTwo =
    WORDS_MARK_IN("picture:instructions-hold.svg",
                  "Please press D-pad Right and L3, hold it, then connect the controller to PC.");
constexpr const char* kStepThree = WORDS_MARK_IN(
    "picture:instructions.svg", "Keep pressing D-pad Right and L3, and then press Reset Key.");

// The window's ground with its title, under every full-window picture that is not a scene of
// its own.
PictureLayer groundLayer() {
  return {resourceOf("background.svg"), {}};
}

QList<PictureLayer> instructionLayers(qreal stepsOneAndTwoOpacity) {
  return {
      groundLayer(),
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

PictureDescription banner(int number, QRect geometry, const char* file, const QString& text) {
  return {number, geometry, false, {{resourceOf(file), {}}}, text};
}

// What a screen reader says for the pictures that are not words alone, marked for the
// catalogue; the instruction pictures' names hold their two sentences.
// TRANSLATORS: a screen reader says it for the instruction picture; {steps} is the sentence of
// steps 1 and 2, {step} that of step 3.
constexpr const char* kInstructionsName = WORDS_MARK("Firmware Update. 1 and 2: {steps} 3: {step}");
// TRANSLATORS: a screen reader says it for the instruction picture once steps 1 and 2 are done;
// {step} is the sentence of step 3, {steps} that of steps 1 and 2.
constexpr const char* kStepThreeNextName =
    WORDS_MARK("Firmware Update. Next, 3: {step} Done, 1 and 2: {steps}");
constexpr const char* kLinkName = WORDS_MARK("The PC and the controller");
constexpr const char* kTransferName =
    WORDS_MARK("Transferring the firmware from the PC to the controller");
constexpr const char* kSucceededName =
    WORDS_MARK("The controller with a green tick: the update succeeded");
constexpr const char* kFailedName =
    WORDS_MARK("The controller with a red cross: the update failed");
constexpr const char* kTitleContext = "picture:background.svg";
constexpr const char* kTitle = "Firmware Update";

std::array<PictureDescription, kLastPicture> buildDescriptions() {
  const QList<PictureLayer> plugIn = instructionLayers(1.0);
  // Steps 1 and 2 are done once the controller is attached: they fade so that step 3 leads.
  const QList<PictureLayer> resetKey = instructionLayers(0.3);
  // The banners no screen shows are not in the catalogue: their names stay English.
  return {{
      {1, kFullFrame, true, {groundLayer()}, {}},
      {2, kInstructionFrame, true, plugIn, {}},
      {3, kInstructionFrame, true, plugIn, {}},
      {4, kInstructionFrame, true, plugIn, {}},
      {5, kInstructionFrame, true, plugIn, {}},
      {6, kFullFrame, false, linkLayers(0), {}},
      {7, kFullFrame, false, linkLayers(1), {}},
      {8, kFullFrame, false, linkLayers(2), {}},
      {9, kFullFrame, false, linkLayers(3), {}},
      {10, kFullFrame, false, linkLayers(kBarCount), {}},
      {11, kFullFrame, false, resultLayers("tick.svg", {362, 118}), {}},
      {12, kFullFrame, false, resultLayers("cross.svg", {372, 118}), {}},
      banner(13, {104, 424, 449, 38}, "banner-plug-in-and-switch.svg",
             QStringLiteral("Please plug in controller and switch to updata mode")),
      banner(14, {0, 415, 640, 36}, "banner-ready.svg", {}),
      banner(15, {160, 420, 366, 43}, "banner-updating.svg", {}),
      banner(16, {121, 384, 432, 98}, "banner-success.svg",
             QStringLiteral("Update successful. \"Please release the update mode\"")),
      banner(17, {232, 407, 184, 55}, "banner-failed.svg", QStringLiteral("Update Failed")),
      {18, kInstructionFrame, true, resetKey, {}},
      {19, kInstructionFrame, true, resetKey, {}},
      banner(20, {226, 420, 236, 43}, "banner-plug-in.svg",
             QStringLiteral("\"Please plug in controller\"")),
      banner(21, {232, 421, 219, 42}, "banner-switch.svg",
             QStringLiteral("\"switch to updata mode\"")),
  }};
}

// The name of picture `number` in `language`, from the catalogue; empty for the banners no
// screen shows (their description holds an English name) and for a number that names no picture.
QString catalogueName(int number, std::string_view language) {
  const auto text = [language](const char* english) {
    return QString::fromUtf8(words::translate(language, english));
  };
  const auto withSteps = [language](const char* pattern) {
    const std::string steps =
        words::translate(language, "picture:instructions-hold.svg", kStepsOneAndTwo);
    const std::string step = words::translate(language, "picture:instructions.svg", kStepThree);
    return QString::fromStdString(
        words::format(words::translate(language, pattern), {{"steps", steps}, {"step", step}}));
  };
  switch (number) {
    case 1:
      return QString::fromUtf8(words::translate(language, kTitleContext, kTitle));
    case 2:
    case 3:
    case 4:
    case 5:
      return withSteps(kInstructionsName);
    case 6:
      return text(kLinkName);
    case 7:
    case 8:
    case 9:
    case 10:
      return text(kTransferName);
    case 11:
      return text(kSucceededName);
    case 12:
      return text(kFailedName);
    case 14:
      return text(form::kReadyWords);
    case 15:
      return text(form::kUpdatingWords);
    case 18:
    case 19:
      return withSteps(kStepThreeNextName);
    default:
      return {};
  }
}

const std::array<PictureDescription, kLastPicture>& allDescriptions() {
  static const std::array<PictureDescription, kLastPicture> descriptions = [] {
    std::array<PictureDescription, kLastPicture> built = buildDescriptions();
    for (PictureDescription& picture : built)
      if (picture.accessibleName.isEmpty())
        picture.accessibleName = catalogueName(picture.number, "en");
    return built;
  }();
  return descriptions;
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
  ++layersDrawn;
  painter.save();
  painter.translate(layer.origin);
  painter.scale(layer.scale, layer.scale);
  renderer.render(&painter, QRectF(QPointF(0, 0), renderer.viewBoxF().size()));
  painter.restore();
  return true;
}

// Paints `layer` over what `canvas` holds already.
bool paintLayerOver(QImage& canvas, const PictureLayer& layer) {
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  if (layer.opacity >= 1.0) return paintLayer(painter, layer);
  // A faded layer is drawn apart first: with the painter's opacity alone, shapes that overlap
  // within the layer (a mark's circle and its digit) would show through one another.
  QImage faded(canvas.size(), QImage::Format_ARGB32_Premultiplied);
  faded.setDevicePixelRatio(canvas.devicePixelRatio());
  faded.fill(Qt::transparent);
  QPainter layerPainter(&faded);
  layerPainter.setRenderHint(QPainter::Antialiasing);
  const bool painted = paintLayer(layerPainter, layer);
  layerPainter.end();
  if (!painted) return false;
  painter.setOpacity(layer.opacity);
  painter.drawImage(QPointF(0, 0), faded);
  return true;
}

using Layers = QList<PictureLayer>;

// The first layers of a picture of some size, drawn on a canvas of that size. Only pictures of
// one size share a drawing: the rasteriser smooths shapes that cross the canvas's edge a little
// differently on a wider canvas, so a drawing cut out of a larger one would not be the same to
// the pixel (the ground under the 640 x 480 title picture and under the 638 x 481 instruction
// pictures is therefore drawn once for each size).
struct Beginning {
  QSize size;
  Layers layers;

  friend bool operator==(const Beginning&, const Beginning&) = default;

  bool begins(const PictureDescription& picture) const {
    return picture.geometry.size() == size && picture.layers.size() >= layers.size() &&
           picture.layers.first(layers.size()) == layers;
  }
};

// Pictures whose layers begin alike share the drawing of that beginning: the PC and the
// controller under every transfer frame, each frame under the next one with one more bar, the
// controller under the tick and the cross, the instruction picture under its dimmed variant.
// The drawing after a beginning is kept when pictures go on from it in different ways (or some
// end there and others go on), or when several pictures end there alike (the copies of an
// instruction picture), so that every layer they share is drawn once.
bool isWorthKeeping(const Beginning& beginning) {
  QList<std::optional<PictureLayer>> nextLayers;
  int endingHere = 0;
  for (const PictureDescription& picture : allDescriptions()) {
    if (!beginning.begins(picture)) continue;
    std::optional<PictureLayer> next;
    if (picture.layers.size() > beginning.layers.size())
      next = picture.layers[beginning.layers.size()];
    else
      ++endingHere;
    if (!nextLayers.contains(next)) nextLayers.append(next);
  }
  return nextLayers.size() >= 2 || endingHere >= 2;
}

// The drawings kept for the current device pixel ratio. Only one ratio is kept: a window moved
// to another screen draws everything anew anyway.
struct KeptDrawings {
  qreal devicePixelRatio = 0;
  QList<std::pair<Beginning, QImage>> drawings;

  const QImage* find(const Beginning& beginning) const {
    for (const auto& [kept, drawing] : drawings)
      if (kept == beginning) return &drawing;
    return nullptr;
  }
};

KeptDrawings& keptDrawings(qreal devicePixelRatio) {
  static KeptDrawings kept;
  if (kept.devicePixelRatio != devicePixelRatio) kept = {devicePixelRatio, {}};
  return kept;
}

// A PNG file the program carries as an image that shares the decoded pixels; null if the file
// does not decode. Decoded with zlib alone rather than with Qt's image reader, whose first use
// looks for image plugins on disk: this is what the first frame waits for.
QImage decodedImage(std::span<const unsigned char> file) {
  // On a little-endian machine B, G, R, A premultiplied is Qt's ARGB32_Premultiplied, and with
  // A always 255 its RGB32: what the screen takes as it is.
  const bool bgra = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
  auto* picture = new png::Picture;
  if (!png::decode(file, bgra ? png::PixelOrder::PremultipliedBgra : png::PixelOrder::StraightRgba,
                   picture)) {
    delete picture;
    return {};
  }
  const QImage::Format format =
      bgra ? (picture->alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
           : (picture->alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
  return QImage(
      picture->pixels.data(), picture->width, picture->height, picture->width * 4, format,
      [](void* pixels) { delete static_cast<png::Picture*>(pixels); }, picture);
}

// The picture `number` as the build drew it for this ratio; null when it drew none for it.
const DrawnPicture* drawnFor(int number, qreal devicePixelRatio) {
  const qreal percent = devicePixelRatio * 100;
  if (!std::isfinite(percent) || percent != std::round(percent)) return nullptr;
  return findDrawnPicture(number, static_cast<int>(percent));
}

// `drawn` decoded from the PNG file the program carries; a null image if the file is not a
// readable picture of its size. It reads only what never changes, so any thread may call it.
QImage decodeCarried(const DrawnPicture& drawn, qreal devicePixelRatio) {
  ++carriedDecoded;
  QImage picture = decodedImage(drawnPictureFile(drawn));
  if (picture.isNull() || picture.width() != drawn.width || picture.height() != drawn.height)
    return {};
  picture.setDevicePixelRatio(devicePixelRatio);
  return picture;
}

// The picture as the build drew it for this ratio, decoded from the PNG file the program
// carries; a null image when the build drew none for this ratio.
QImage carriedPicture(const PictureDescription& description, qreal devicePixelRatio) {
  const DrawnPicture* drawn = drawnFor(description.number, devicePixelRatio);
  if (drawn == nullptr) return {};
  QImage picture = decodeCarried(*drawn, devicePixelRatio);
  if (picture.isNull()) {
    // Not this program's pictures (a build step gone wrong): it is drawn here instead.
    qWarning("Image%d drawn ahead at %d %%: not a readable picture of its size; drawing it",
             description.number, drawn->scalePercent);
  }
  return picture;
}

// The language whose words the pictures show; only the thread that renders uses it.
std::string& picturesLanguage() {
  static std::string language = "en";
  return language;
}

// The words of the pictures' language painted over the wordless art of picture `number`, as
// every window paints them (src/pictures/picture_words.h).
QImage withWords(QImage picture, int number, qreal devicePixelRatio) {
  if (picture_words::placesShownIn(number).empty()) return picture;
  const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
  const QImage::Format format = picture.format();
  if (!littleEndian)
    picture.convertTo(QImage::Format_RGBA8888_Premultiplied);
  else if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32)
    picture.convertTo(QImage::Format_ARGB32_Premultiplied);
  const outline::Canvas canvas{picture.bits(), picture.width(), picture.height(),
                               std::size_t(picture.bytesPerLine()),
                               littleEndian ? outline::PixelOrder::PremultipliedBgra
                                            : outline::PixelOrder::PremultipliedRgba};
  if (!picture_words::paintWords(number, devicePixelRatio, carriedWords(picturesLanguage()),
                                 englishWords(), canvas))
    qWarning("Image%d: some of its words could not be drawn", number);
  return picture;
}

// The one PicturesDecodedAhead alive, if any; only the thread that renders uses it.
PicturesDecodedAhead* decodingAhead = nullptr;

QImage drawPicture(const PictureDescription& description, qreal devicePixelRatio) {
  const QSize size = description.geometry.size();
  const Layers& layers = description.layers;
  KeptDrawings& kept = keptDrawings(devicePixelRatio);

  // Go on from the longest beginning already drawn.
  QImage canvas;
  qsizetype drawn = layers.size();
  for (; drawn > 0; --drawn) {
    if (const QImage* found = kept.find({size, layers.first(drawn)})) {
      canvas = *found;
      break;
    }
  }
  if (canvas.isNull()) canvas = transparentImage(size, devicePixelRatio);

  for (; drawn < layers.size(); ++drawn) {
    if (!paintLayerOver(canvas, layers[drawn])) return {};
    // A shallow copy: the next layer's painter detaches the canvas from the kept drawing.
    const Beginning beginning{size, layers.first(drawn + 1)};
    if (isWorthKeeping(beginning)) kept.drawings.append({beginning, canvas});
  }
  return canvas;
}

}  // namespace

QImage drawLayers(QSize size, const QList<PictureLayer>& layers, qreal devicePixelRatio) {
  QImage canvas = transparentImage(size, devicePixelRatio);
  for (const PictureLayer& layer : layers)
    if (!paintLayerOver(canvas, layer)) return {};
  return canvas;
}

const PictureDescription& pictureDescription(int number) {
  static const PictureDescription none;
  if (number < kFirstPicture || number > kLastPicture) return none;
  return allDescriptions()[static_cast<std::size_t>(number - kFirstPicture)];
}

QPixmap renderPicture(int number, qreal devicePixelRatio) {
  const PictureDescription& description = pictureDescription(number);
  if (description.number == 0) return {};
  if (!std::isfinite(devicePixelRatio) || devicePixelRatio <= 0 ||
      devicePixelRatio > kMaxDevicePixelRatio)
    return {};
  // One decoded ahead that failed is decoded again, so that its warning is given here.
  QImage picture = PicturesDecodedAhead::take(number, devicePixelRatio);
  if (picture.isNull()) picture = carriedPicture(description, devicePixelRatio);
  if (picture.isNull()) picture = drawPicture(description, devicePixelRatio);
  if (picture.isNull()) return {};
  picture = withWords(std::move(picture), number, devicePixelRatio);
  // No opaque detection: the pixmap keeps the picture's format and so shares its pixels with a
  // kept drawing instead of converting a copy. Drawn over the window, an opaque picture looks
  // the same in either format.
  return QPixmap::fromImage(std::move(picture), Qt::NoOpaqueDetection);
}

QString pictureAccessibleName(int number, std::string_view language) {
  const QString translated = catalogueName(number, language);
  return translated.isEmpty() ? pictureDescription(number).accessibleName : translated;
}

void setPicturesLanguage(const std::string& language) {
  picturesLanguage() = language;
}

QImage pictureWithWords(QImage art, int number, qreal devicePixelRatio) {
  return withWords(std::move(art), number, devicePixelRatio);
}

int pictureLayersDrawn() {
  return layersDrawn;
}

int carriedPicturesDecoded() {
  return carriedDecoded;
}

struct PicturesDecodedAhead::Work {
  struct Picture {
    int number;
    std::future<QImage> image;
  };
  qreal devicePixelRatio = 0;
  std::vector<Picture> pictures;  // those not taken yet
  std::thread thread;
};

PicturesDecodedAhead::PicturesDecodedAhead(std::initializer_list<int> numbers,
                                           qreal devicePixelRatio)
    : work_(std::make_unique<Work>()) {
  if (decodingAhead != nullptr) return;  // the one alive goes on alone
  work_->devicePixelRatio = devicePixelRatio;
  // What the thread gets: only the pictures' places in the constant index, and the promises.
  std::vector<std::pair<const DrawnPicture*, std::promise<QImage>>> jobs;
  for (const int number : numbers) {
    const DrawnPicture* drawn = drawnFor(number, devicePixelRatio);
    const auto listed = [number](const Work::Picture& picture) { return picture.number == number; };
    if (drawn == nullptr || std::any_of(work_->pictures.begin(), work_->pictures.end(), listed))
      continue;
    std::promise<QImage> promise;
    work_->pictures.push_back({number, promise.get_future()});
    jobs.emplace_back(drawn, std::move(promise));
  }
  if (jobs.empty()) return;
  try {
    work_->thread = std::thread([jobs = std::move(jobs), devicePixelRatio]() mutable {
      for (auto& [drawn, promise] : jobs)
        promise.set_value(decodeCarried(*drawn, devicePixelRatio));
    });
  } catch (const std::system_error&) {
    // No thread to be had: each picture is decoded when it is first shown.
    work_->pictures.clear();
    return;
  }
  decodingAhead = this;
}

PicturesDecodedAhead::~PicturesDecodedAhead() {
  if (decodingAhead == this) decodingAhead = nullptr;
  if (work_->thread.joinable()) work_->thread.join();
}

QImage PicturesDecodedAhead::take(int number, qreal devicePixelRatio) {
  if (decodingAhead == nullptr) return {};
  Work& work = *decodingAhead->work_;
  const auto found =
      std::find_if(work.pictures.begin(), work.pictures.end(),
                   [number](const Work::Picture& picture) { return picture.number == number; });
  if (found == work.pictures.end()) return {};
  QImage picture;
  if (devicePixelRatio == work.devicePixelRatio) picture = found->image.get();
  work.pictures.erase(found);
  return picture;
}
