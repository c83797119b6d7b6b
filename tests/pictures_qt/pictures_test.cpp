// The window's pictures as the window will use them: the size at each device pixel ratio,
// where each one is transparent and where it draws, the banners' colours and frames, the
// dimmed step of the instruction picture, and the names a screen reader gets.
#include "pictures_qt/pictures.h"

#include "pictures/carried_words.h"
#include "pictures/drawn_pictures.h"
#include "pictures/picture_words.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <span>
#include <vector>

namespace {

// Pictures need fonts, so a GUI application (the tests run on the offscreen platform).
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QGuiApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[14] = "pictures_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const kGui =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

QImage renderImage(int number, qreal scale) {
  return renderPicture(number, scale).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The pixel under a logical point of a picture drawn at `scale`.
QColor pixelAt(const QImage& image, QPoint logical, qreal scale) {
  return image.pixelColor(qFloor(logical.x() * scale), qFloor(logical.y() * scale));
}

bool isBright(QColor c) {
  return c.alpha() == 255 && c.red() >= 200 && c.green() >= 200 && c.blue() >= 200;
}

int countPixels(const QImage& image, QRect logical, qreal scale,
                const std::function<bool(QColor)>& matches) {
  int count = 0;
  const QRect physical(qFloor(logical.x() * scale), qFloor(logical.y() * scale),
                       qFloor(logical.width() * scale), qFloor(logical.height() * scale));
  for (int y = physical.top(); y <= physical.bottom(); ++y)
    for (int x = physical.left(); x <= physical.right(); ++x)
      if (matches(image.pixelColor(x, y))) ++count;
  return count;
}

const std::set<int> kOpaquePictures{1, 2, 3, 4, 5, 18, 19};
const std::vector<qreal> kScales{1.0, 2.0};

// ---- size and place -----------------------------------------------------------------------

struct Frame {
  int number;
  QRect geometry;
};

const Frame kFrames[] = {
    {1, {0, 0, 640, 480}},     {2, {0, 0, 638, 481}},     {3, {0, 0, 638, 481}},
    {4, {0, 0, 638, 481}},     {5, {0, 0, 638, 481}},     {6, {0, 0, 640, 480}},
    {7, {0, 0, 640, 480}},     {8, {0, 0, 640, 480}},     {9, {0, 0, 640, 480}},
    {10, {0, 0, 640, 480}},    {11, {0, 0, 640, 480}},    {12, {0, 0, 640, 480}},
    {13, {104, 424, 449, 38}}, {14, {0, 415, 640, 36}},   {15, {160, 420, 366, 43}},
    {16, {121, 384, 432, 98}}, {17, {232, 407, 184, 55}}, {18, {0, 0, 638, 481}},
    {19, {0, 0, 638, 481}},    {20, {226, 420, 236, 43}}, {21, {232, 421, 219, 42}},
};

void PrintTo(const Frame& frame, std::ostream* os) {
  *os << "Image" << frame.number;
}

class PictureSize : public ::testing::TestWithParam<Frame> {};

TEST_P(PictureSize, RendersAtItsLogicalSizeWithTheRatioSet) {
  const Frame& frame = GetParam();
  const PictureDescription& description = pictureDescription(frame.number);
  ASSERT_EQ(description.number, frame.number);
  EXPECT_EQ(description.geometry, frame.geometry);
  EXPECT_EQ(description.opaque, kOpaquePictures.count(frame.number) == 1);

  for (qreal scale : kScales) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    const QPixmap pixmap = renderPicture(frame.number, scale);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.devicePixelRatio(), scale);
    EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(frame.geometry.size()));
    EXPECT_EQ(pixmap.size(), frame.geometry.size() * scale);
  }
}

INSTANTIATE_TEST_SUITE_P(AllPictures, PictureSize, ::testing::ValuesIn(kFrames));

// ---- opaque pictures --------------------------------------------------------------------

class OpaquePicture : public ::testing::TestWithParam<int> {};

TEST_P(OpaquePicture, CoversEveryPixel) {
  const int number = GetParam();
  const QRect whole(QPoint(0, 0), pictureDescription(number).geometry.size());
  for (qreal scale : kScales) {
    const QImage image = renderImage(number, scale);
    ASSERT_FALSE(image.isNull()) << "scale " << scale;
    EXPECT_EQ(countPixels(image, whole, scale, [](QColor c) { return c.alpha() < 255; }), 0)
        << "scale " << scale;
  }
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, OpaquePicture, ::testing::ValuesIn(kOpaquePictures));

// ---- overlays: clear where the background shows through, solid where they draw -----------

enum class Cover { Clear, Solid };

struct Sample {
  int number;
  QPoint at;  // logical
  Cover expected;
  const char* what;
};

// Where the PC and the controller stand on the transfer pictures, and the middle of each
// transfer bar, counted from the PC.
constexpr QPoint kLinkPc(123, 222);
constexpr QPoint kLinkController(449, 230);
constexpr QPoint kBarCentres[] = {{203, 221}, {229, 221}, {255, 221}, {281, 221}};

std::vector<Sample> overlaySamples() {
  std::vector<Sample> samples;
  for (int number = 6; number <= 21; ++number) {
    if (kOpaquePictures.count(number)) continue;
    const QSize size = pictureDescription(number).geometry.size();
    for (QPoint corner : {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
                          QPoint(size.width() - 1, size.height() - 1)})
      samples.push_back({number, corner, Cover::Clear, "corner"});
  }
  // Image6 has nothing between PC and controller; Image7..Image10 add one bar each.
  for (int bars = 0; bars <= 4; ++bars) {
    const int number = 6 + bars;
    samples.push_back({number, kLinkPc, Cover::Solid, "PC"});
    samples.push_back({number, kLinkController, Cover::Solid, "controller"});
    for (int bar = 0; bar < 4; ++bar)
      samples.push_back(
          {number, kBarCentres[bar], bar < bars ? Cover::Solid : Cover::Clear, "transfer bar"});
  }
  samples.push_back({11, {276, 240}, Cover::Solid, "controller"});
  samples.push_back({11, {513, 222}, Cover::Solid, "tick"});
  samples.push_back({12, {276, 240}, Cover::Solid, "controller"});
  samples.push_back({12, {477, 223}, Cover::Solid, "cross"});
  return samples;
}

class OverlayPicture : public ::testing::TestWithParam<int> {};

TEST_P(OverlayPicture, IsClearOrSolidWhereTheSceneNeeds) {
  const int number = GetParam();
  for (qreal scale : kScales) {
    const QImage image = renderImage(number, scale);
    ASSERT_FALSE(image.isNull()) << "scale " << scale;
    int checked = 0;
    for (const Sample& sample : overlaySamples()) {
      if (sample.number != number) continue;
      ++checked;
      const int alpha = pixelAt(image, sample.at, scale).alpha();
      EXPECT_EQ(alpha, sample.expected == Cover::Clear ? 0 : 255)
          << "Image" << number << " at scale " << scale << ", " << sample.what << " at "
          << sample.at.x() << "," << sample.at.y();
    }
    EXPECT_GE(checked, 4) << "samples for Image" << number;
  }
}

INSTANTIATE_TEST_SUITE_P(Overlays, OverlayPicture,
                         ::testing::Values(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21));

TEST(ResultPictures, TickIsGreenAndCrossIsRed) {
  const QColor tick = pixelAt(renderImage(11, 1.0), {513, 222}, 1.0);
  const QColor cross = pixelAt(renderImage(12, 1.0), {477, 223}, 1.0);
  EXPECT_GT(tick.green(), tick.red() + 80);
  EXPECT_GT(tick.green(), tick.blue() + 80);
  EXPECT_GT(cross.red(), cross.green() + 80);
  EXPECT_GT(cross.red(), cross.blue() + 80);
}

// ---- banners ------------------------------------------------------------------------------

struct Banner {
  int number;
  const char* colourName;
  bool (*isColour)(QColor);
};

bool isWhite(QColor c) {
  return c.red() >= 235 && c.green() >= 235 && c.blue() >= 235;
}
bool isYellow(QColor c) {
  return c.red() >= 220 && c.green() >= 180 && c.blue() <= 100;
}
bool isGreen(QColor c) {
  return c.green() >= 180 && c.red() <= 130 && c.blue() <= 150;
}
bool isRed(QColor c) {
  return c.red() >= 220 && c.green() <= 100 && c.blue() <= 100;
}
bool isDark(QColor c) {
  return c.red() <= 60 && c.green() <= 60 && c.blue() <= 80;
}

const Banner kBanners[] = {
    {13, "white", isWhite}, {14, "white", isWhite}, {15, "yellow", isYellow},
    {16, "green", isGreen}, {17, "red", isRed},     {20, "white", isWhite},
    {21, "white", isWhite},
};

void PrintTo(const Banner& banner, std::ostream* os) {
  *os << "Image" << banner.number << " (" << banner.colourName << ")";
}

class BannerPicture : public ::testing::TestWithParam<std::tuple<Banner, qreal>> {};

TEST_P(BannerPicture, LettersInTheirColourWithADarkOutlineInsideTheFrame) {
  const auto [banner, scale] = GetParam();
  const QImage image = renderImage(banner.number, scale);
  ASSERT_FALSE(image.isNull());
  const QSize size = pictureDescription(banner.number).geometry.size();

  // Nothing touches the frame's edge: the words, outline and shadow all fit inside.
  auto drawn = [](QColor c) { return c.alpha() > 0; };
  const int w = size.width(), h = size.height();
  EXPECT_EQ(countPixels(image, {0, 0, w, 1}, scale, drawn), 0) << "top edge";
  EXPECT_EQ(countPixels(image, {0, h - 1, w, 1}, scale, drawn), 0) << "bottom edge";
  EXPECT_EQ(countPixels(image, {0, 0, 1, h}, scale, drawn), 0) << "left edge";
  EXPECT_EQ(countPixels(image, {w - 1, 0, 1, h}, scale, drawn), 0) << "right edge";

  const QRect middleBand(0, h / 4, w, h / 2);
  auto letter = [isColour = banner.isColour](QColor c) { return c.alpha() == 255 && isColour(c); };
  auto outline = [](QColor c) { return c.alpha() == 255 && isDark(c); };
  EXPECT_GT(countPixels(image, middleBand, scale, letter), 20) << banner.colourName << " letters";
  EXPECT_GT(countPixels(image, middleBand, scale, outline), 20) << "dark outline";
}

INSTANTIATE_TEST_SUITE_P(Banners, BannerPicture,
                         ::testing::Combine(::testing::ValuesIn(kBanners),
                                            ::testing::ValuesIn(kScales)));

// ---- the instruction picture and its copies -----------------------------------------------

TEST(InstructionPicture, CopiesAreDrawnAlike) {
  const QImage plugIn = renderImage(2, 1.0);
  const QImage resetKey = renderImage(18, 1.0);
  for (int copy : {3, 4, 5}) EXPECT_EQ(renderImage(copy, 1.0), plugIn) << "Image" << copy;
  EXPECT_EQ(renderImage(19, 1.0), resetKey);
  EXPECT_NE(resetKey, plugIn);

  // A copy asked for at another ratio is drawn for that ratio.
  const QPixmap sharper = renderPicture(3, 2.0);
  EXPECT_EQ(sharper.size(), QSize(1276, 962));
  EXPECT_EQ(sharper.devicePixelRatio(), 2.0);
}

// Image18 is Image2 with steps 1 and 2 dimmed, so that step 3 stands out.
TEST(InstructionPicture, ResetKeyPictureDimsStepsOneAndTwoOnly) {
  constexpr qreal kScale = 2.0;
  const QImage plugIn = renderImage(2, kScale);
  const QImage resetKey = renderImage(18, kScale);

  const QPoint markOneAtDpad(298, 142);  // inside the mark's circle, above its digit
  const QPoint markTwoAtPort(43, 221);
  const QPoint markThreeAtText(49, 439);
  const QPoint litDpadRight(359, 180);  // the key held through every step stays lit
  for (QPoint dimmed : {markOneAtDpad, markTwoAtPort}) {
    EXPECT_LT(pixelAt(resetKey, dimmed, kScale).lightness() + 40,
              pixelAt(plugIn, dimmed, kScale).lightness())
        << dimmed.x() << "," << dimmed.y();
  }
  for (QPoint kept : {markThreeAtText, litDpadRight})
    EXPECT_EQ(pixelAt(resetKey, kept, kScale), pixelAt(plugIn, kept, kScale))
        << kept.x() << "," << kept.y();

  const QRect stepsOneAndTwoText(88, 378, 380, 40);
  const QRect stepThreeText(88, 430, 380, 40);
  EXPECT_GT(countPixels(plugIn, stepsOneAndTwoText, kScale, isBright), 500);
  EXPECT_EQ(countPixels(resetKey, stepsOneAndTwoText, kScale, isBright), 0);
  EXPECT_GT(countPixels(plugIn, stepThreeText, kScale, isBright), 500);
  EXPECT_EQ(countPixels(resetKey, stepThreeText, kScale, isBright),
            countPixels(plugIn, stepThreeText, kScale, isBright));
}

// ---- shared drawing -----------------------------------------------------------------------

// The picture drawn the plain way: its own canvas, every layer painted in turn, nothing kept,
// then its words. Sharing what pictures have in common must not change a single pixel of this.
QImage drawnLayerByLayer(int number, qreal scale) {
  const PictureDescription& description = pictureDescription(number);
  const QSize size = description.geometry.size();
  auto blank = [&] {
    QImage image(qRound(size.width() * scale), qRound(size.height() * scale),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
  };
  auto paint = [](QPainter& painter, const PictureLayer& layer) {
    QSvgRenderer svg(layer.resource);
    painter.save();
    painter.translate(layer.origin);
    painter.scale(layer.scale, layer.scale);
    svg.render(&painter, QRectF(QPointF(0, 0), svg.viewBoxF().size()));
    painter.restore();
  };
  QImage picture = blank();
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const PictureLayer& layer : description.layers) {
    if (layer.opacity >= 1.0) {
      paint(painter, layer);
      continue;
    }
    QImage faded = blank();
    QPainter layerPainter(&faded);
    layerPainter.setRenderHint(QPainter::Antialiasing);
    paint(layerPainter, layer);
    layerPainter.end();
    painter.save();
    painter.setOpacity(layer.opacity);
    painter.drawImage(QPointF(0, 0), faded);
    painter.restore();
  }
  painter.end();
  return pictureWithWords(picture, number, scale);
}

QImage comparable(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

struct DrawingOrder {
  const char* name;
  qreal scale;
  std::vector<int> numbers;
};

void PrintTo(const DrawingOrder& order, std::ostream* os) {
  *os << order.name;
}

std::vector<int> upwards() {
  std::vector<int> numbers;
  for (int number = kFirstPicture; number <= kLastPicture; ++number) numbers.push_back(number);
  return numbers;
}

std::vector<int> downwards() {
  std::vector<int> numbers = upwards();
  std::reverse(numbers.begin(), numbers.end());
  return numbers;
}

// As the window meets them: the title, the plug-in picture, the reset-key picture, the Ready
// picture and its banner, the transfer frames, a result.
const std::vector<int> kSession{1, 2, 18, 6, 14, 7, 15, 8, 9, 10, 11};

// At the scales the build drew the pictures for, they come from what the program carries; at
// the others they are drawn from their layers, sharing what pictures have in common.
const DrawingOrder kDrawingOrders[] = {
    {"upwards at 1", 1.0, upwards()},
    {"downwards at 2", 2.0, downwards()},
    // A fractional ratio puts layers and the window's edge between device pixels.
    {"upwards at 1.25", 1.25, upwards()},
    {"downwards at 1.5", 1.5, downwards()},
    {"as a session goes at 3", 3.0, kSession},
    {"upwards at 1.1, not drawn ahead", 1.1, upwards()},
    {"downwards at 1.75, not drawn ahead", 1.75, downwards()},
    {"as a session goes at 2.5, not drawn ahead", 2.5, kSession},
};

class SharedDrawing : public ::testing::TestWithParam<DrawingOrder> {};

TEST_P(SharedDrawing, EveryPictureIsPixelForPixelItsLayersDrawnOneAfterAnother) {
  const DrawingOrder& order = GetParam();
  for (int number : order.numbers) {
    const QPixmap pixmap = renderPicture(number, order.scale);
    ASSERT_FALSE(pixmap.isNull()) << "Image" << number;
    EXPECT_EQ(pixmap.devicePixelRatio(), order.scale) << "Image" << number;
    EXPECT_TRUE(comparable(pixmap.toImage()) == comparable(drawnLayerByLayer(number, order.scale)))
        << "Image" << number;
  }
}

bool isCarried(int number, qreal scale) {
  const qreal percent = scale * 100;
  return percent == std::round(percent) &&
         findDrawnPicture(number, static_cast<int>(percent)) != nullptr;
}

// Every beginning of a layer list that some picture has (the ground; the ground and the
// PC; ...), for each size of picture: each drawn once, whatever the order, every layer that
// pictures of one size share is drawn once. A picture that the build drew for this scale is
// not drawn at all.
std::size_t distinctBeginnings(const std::vector<int>& numbers, qreal scale) {
  std::vector<std::pair<QSize, QList<PictureLayer>>> seen;
  for (int number : numbers) {
    if (isCarried(number, scale)) continue;
    const PictureDescription& picture = pictureDescription(number);
    for (qsizetype length = 1; length <= picture.layers.size(); ++length) {
      const std::pair<QSize, QList<PictureLayer>> beginning{picture.geometry.size(),
                                                            picture.layers.first(length)};
      if (std::find(seen.begin(), seen.end(), beginning) == seen.end()) seen.push_back(beginning);
    }
  }
  return seen.size();
}

TEST_P(SharedDrawing, ALayerThatPicturesShareIsDrawnOnce) {
  const DrawingOrder& order = GetParam();
  // Nothing kept at the start: drawing for another ratio drops what was kept for this one.
  ASSERT_FALSE(renderPicture(kFirstPicture, order.scale + 0.5).isNull());
  const int before = pictureLayersDrawn();
  for (int number : order.numbers) ASSERT_FALSE(renderPicture(number, order.scale).isNull());
  const int drawn = pictureLayersDrawn() - before;
  EXPECT_EQ(static_cast<std::size_t>(drawn), distinctBeginnings(order.numbers, order.scale));

  std::size_t layers = 0;
  for (int number : order.numbers)
    if (!isCarried(number, order.scale)) layers += pictureDescription(number).layers.size();
  if (layers > 0) {
    EXPECT_LT(static_cast<std::size_t>(drawn), layers) << "nothing was shared";
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, SharedDrawing, ::testing::ValuesIn(kDrawingOrders));

// The program carries every picture at every scale the build draws for, each a PNG file of
// the picture's size at that scale inside the carried bytes; what the window shows from them
// is pixel for pixel what the layers give (SharedDrawing above, at those scales).
TEST(DrawnPictures, EveryPictureIsCarriedAtEveryScaleAndShownFromWhatIsCarried) {
  const std::span<const unsigned char> bytes = drawnPictureBytes();
  for (int number = kFirstPicture; number <= kLastPicture; ++number) {
    const PictureDescription& picture = pictureDescription(number);
    for (const int percent : kDrawnScalesPercent) {
      SCOPED_TRACE(testing::Message() << "Image" << number << " at " << percent << " %");
      const DrawnPicture* drawn = findDrawnPicture(number, percent);
      ASSERT_NE(drawn, nullptr);
      const qreal scale = percent / 100.0;
      EXPECT_EQ(drawn->width, qRound(picture.geometry.width() * scale));
      EXPECT_EQ(drawn->height, qRound(picture.geometry.height() * scale));
      // At 100 % the opaque pictures cover every pixel; at other scales some pixels are drawn
      // not quite opaque (at 150 % the frame's last row is half a device pixel), and are
      // carried as drawn.
      if (percent == 100) {
        EXPECT_EQ(drawn->opaque, picture.opaque);
      }
      const std::span<const unsigned char> file = drawnPictureFile(*drawn);
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(file.data(), bytes.data() + drawn->offset);
      constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
      ASSERT_GE(file.size(), sizeof kPngSignature);
      EXPECT_TRUE(std::equal(std::begin(kPngSignature), std::end(kPngSignature), file.begin()));

      const int before = pictureLayersDrawn();
      const QPixmap shown = renderPicture(number, scale);
      EXPECT_EQ(pictureLayersDrawn(), before) << "drawn again instead of taken as carried";
      EXPECT_EQ(shown.size(), QSize(drawn->width, drawn->height));
    }
  }
  EXPECT_EQ(findDrawnPicture(1, 175), nullptr);
  EXPECT_EQ(findDrawnPicture(22, 100), nullptr);
}

// An index entry that does not lie inside the carried bytes gives no file.
// The ground, decoded on a thread while the window is built, is taken from there when first
// shown at the ratio it was decoded for, and only then.
TEST(DrawnPictures, APictureDecodedAheadIsTakenOnceAtItsRatio) {
  const QImage alone = renderPicture(1, 1.0).toImage();
  const QImage aloneAtTwo = renderPicture(1, 2.0).toImage();
  struct Case {
    const char* name;
    int number;
    qreal ratio;
    int decodes;  // in all, the one ahead's included
    const QImage& shown;
  };
  const Case cases[] = {
      {"taken", 1, 1.0, 1, alone},
      {"shown at another ratio first: decoded again", 1, 2.0, 2, aloneAtTwo},
  };
  for (const Case& c : cases) {
    const int before = carriedPicturesDecoded();
    {
      const PicturesDecodedAhead ahead({1}, 1.0);
      EXPECT_EQ(renderPicture(c.number, c.ratio).toImage(), c.shown) << c.name;
      // Once: shown again (a new ratio, then back), it is decoded anew.
      renderPicture(c.number, c.ratio);
    }
    EXPECT_EQ(carriedPicturesDecoded() - before, c.decodes + 1) << c.name;
  }

  // Only one at a time: a second one decodes nothing, and the first still hands its picture.
  const int before = carriedPicturesDecoded();
  {
    const PicturesDecodedAhead first({1}, 1.0);
    const PicturesDecodedAhead second({1, 2}, 1.0);
    EXPECT_EQ(renderPicture(1, 1.0).toImage(), alone);
  }
  EXPECT_EQ(carriedPicturesDecoded() - before, 1);

  // One never taken is let go at the end (and the thread waited for).
  { const PicturesDecodedAhead untaken({1}, 1.0); }
  EXPECT_EQ(carriedPicturesDecoded() - before, 2);
}

TEST(DrawnPictures, AnEntryOutsideTheCarriedBytesGivesNoFile) {
  const auto size = static_cast<std::uint32_t>(drawnPictureBytes().size());
  const DrawnPicture cases[] = {
      {1, 100, 640, 480, size, 1, true},
      {1, 100, 640, 480, size - 1, 2, true},
      {1, 100, 640, 480, 1, UINT32_MAX, true},
      {1, 100, 640, 480, UINT32_MAX, UINT32_MAX, true},
  };
  for (const DrawnPicture& entry : cases)
    EXPECT_TRUE(drawnPictureFile(entry).empty()) << entry.offset << " + " << entry.size;
}

// ---- words: drawn and told ----------------------------------------------------------------

// The words of a picture's drawings and of its places' lines (as the English words file has
// them), line after line, as a reader of the picture meets them.
QString drawnWords(int number) {
  QStringList words;
  for (const picture_words::Shown& shown : picture_words::placesShownIn(number)) {
    const picture_words::PlaceWords* place = englishWords().find(shown.place->name);
    if (place == nullptr) return {};
    for (const picture_words::Line& line : place->lines) words << QString::fromStdString(line.text);
  }
  for (const PictureLayer& layer : pictureDescription(number).layers) {
    QFile file(layer.resource);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader svg(&file);
    while (!svg.atEnd()) {
      if (svg.readNext() != QXmlStreamReader::StartElement) continue;
      // Words are drawn as outlines that keep the words they draw.
      if (svg.name() == QLatin1String("path") && svg.attributes().hasAttribute("data-text"))
        words << svg.attributes().value("data-text").toString();
      else if (svg.name() == QLatin1String("text"))
        words << svg.readElementText();
    }
    if (svg.hasError()) return {};
  }
  return words.join(u' ');
}

struct Words {
  int number;
  std::vector<const char*> texts;  // each one exactly, in the accessible name
  bool drawn;                      // and drawn as words in the picture, line breaks aside
};

constexpr const char* kStepsOneAndTwo =
    "Please press D-pad Right and L3, hold it, then connect the controller to PC.";
constexpr const char* kStepThree = "Keep pressing D-pad Right and L3, and then press Reset Key.";

const Words kWords[] = {
    {1, {"Firmware Update"}, true},
    {2, {kStepsOneAndTwo, kStepThree, "Reset Key"}, true},
    {3, {kStepsOneAndTwo, kStepThree}, true},
    {4, {kStepsOneAndTwo, kStepThree}, true},
    {5, {kStepsOneAndTwo, kStepThree}, true},
    {18, {kStepsOneAndTwo, kStepThree, "Reset Key"}, true},
    {19, {kStepsOneAndTwo, kStepThree}, true},
    {11, {"green tick"}, false},
    {12, {"red cross"}, false},
    {13, {"Please plug in controller and switch to updata mode"}, true},
    {14, {"Ready to update firmware"}, true},
    {15, {"Updating... Do not remove the controller !"}, true},
    {16, {"Update successful", "\"Please release the update mode\""}, true},
    {17, {"Update Failed"}, true},
    {20, {"\"Please plug in controller\""}, true},
    {21, {"\"switch to updata mode\""}, true},
};

void PrintTo(const Words& words, std::ostream* os) {
  *os << "Image" << words.number;
}

class PictureWords : public ::testing::TestWithParam<Words> {};

TEST_P(PictureWords, AreToldToScreenReadersAndDrawnExactly) {
  const Words& words = GetParam();
  const QString& accessible = pictureDescription(words.number).accessibleName;
  const QString drawn = drawnWords(words.number);
  for (const char* text : words.texts) {
    const QString expected = QString::fromUtf8(text);
    EXPECT_TRUE(accessible.contains(expected))
        << "accessible name \"" << accessible.toStdString() << "\" lacks \"" << text << "\"";
    if (words.drawn) {
      EXPECT_TRUE(drawn.contains(expected))
          << "drawn words \"" << drawn.toStdString() << "\" lack \"" << text << "\"";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureWords, ::testing::ValuesIn(kWords));

TEST(AccessibleNames, EveryPictureHasOne) {
  for (int number = kFirstPicture; number <= kLastPicture; ++number)
    EXPECT_FALSE(pictureDescription(number).accessibleName.trimmed().isEmpty())
        << "Image" << number;
}

// ---- drawings -----------------------------------------------------------------------------

// Only DejaVu Sans is sure to be installed; any other family would be replaced by whatever
// the system has, with other widths, and the words could leave their frames.
TEST(PictureDrawings, DrawWordsAsOutlinesNamingOnlyTheDejaVuSansFamily) {
  const QRegularExpression family(QStringLiteral("font-family=\"([^\"]*)\""));
  std::set<QString> seen;
  for (int number = kFirstPicture; number <= kLastPicture; ++number) {
    for (const PictureLayer& layer : pictureDescription(number).layers) {
      if (!seen.insert(layer.resource).second) continue;
      QFile file(layer.resource);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << layer.resource.toStdString();
      const QString svg = QString::fromUtf8(file.readAll());
      EXPECT_FALSE(svg.contains(QStringLiteral("data-text")) && !svg.contains(family))
          << layer.resource.toStdString() << ": words without a family";
      // Words as text would be drawn with whatever fonts the machine has: they are outlines
      // (quellpad-outline-text), so the pictures are the same on every machine.
      EXPECT_FALSE(svg.contains(QStringLiteral("<text"))) << layer.resource.toStdString();
      for (const auto& match : family.globalMatch(svg))
        EXPECT_EQ(match.captured(1), QStringLiteral("DejaVu Sans")) << layer.resource.toStdString();
    }
  }
  EXPECT_GT(seen.size(), 10u);
}

// ---- refused input ------------------------------------------------------------------------

TEST(BadInput, NumbersOutsideTheRangeNameNoPicture) {
  for (int number : {0, -1, 22, 100, INT_MIN, INT_MAX}) {
    const PictureDescription& description = pictureDescription(number);
    EXPECT_EQ(description.number, 0) << number;
    EXPECT_TRUE(description.layers.isEmpty()) << number;
    EXPECT_TRUE(renderPicture(number, 1.0).isNull()) << number;
  }
}

TEST(BadInput, RatiosThatAreNotUsableGiveANullPixmap) {
  for (qreal ratio : {0.0, -1.0, std::numeric_limits<qreal>::quiet_NaN(),
                      std::numeric_limits<qreal>::infinity(), kMaxDevicePixelRatio * 1.5})
    EXPECT_TRUE(renderPicture(14, ratio).isNull()) << ratio;
  EXPECT_FALSE(renderPicture(14, 1.5).isNull());
}

}  // namespace
