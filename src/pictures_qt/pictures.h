// The window's 21 pictures.
//
// Every picture is drawn from SVG layers embedded as Qt resources and rendered on demand at
// the screen's device pixel ratio, so that it stays sharp on HiDPI screens. A picture's
// logical size and place in the client area are fixed; a layer is one SVG drawing placed on
// the picture, so the controller, the PC and the ground are each drawn once and shared.
// Pictures are numbered as the window's picture controls (Image1 to Image21): a higher number
// lies above a lower one.
#pragma once

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QString>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

// One SVG drawing on a picture, painted at its own size times `scale` with its top-left
// corner at `origin` (logical pixels of the picture).
struct PictureLayer {
  QString resource;
  QPointF origin;
  qreal scale = 1.0;
  qreal opacity = 1.0;  // below 1 the whole layer fades as one, as a dimmed step

  friend bool operator==(const PictureLayer&, const PictureLayer&) = default;
};

struct PictureDescription {
  int number = 0;       // 1..21; 0 only in the answer to a number that names no picture
  QRect geometry;       // place and logical size in the window's client area
  bool opaque = false;  // covers every pixel of its frame; the others have a transparent ground
  QList<PictureLayer> layers;  // bottom first
  QString accessibleName;      // what a screen reader says for the picture, in English
};

inline constexpr int kFirstPicture = 1;
inline constexpr int kLastPicture = 21;
// Device pixel ratios beyond this are refused rather than allocating a huge pixmap.
inline constexpr qreal kMaxDevicePixelRatio = 8.0;

// The picture with this number; for a number outside 1..21 an empty description with number 0.
const PictureDescription& pictureDescription(int number);

// What a screen reader says for picture `number`, with its texts, in `language` (a catalogue's
// code, see words/language.h): the description's English name for a language without a translation
// of it, and for the banners no screen shows; empty for a number that names no picture.
QString pictureAccessibleName(int number, std::string_view language);

// The picture drawn for `devicePixelRatio`: its device-independent size is the picture's
// logical size, its pixel size that times the ratio, and its device pixel ratio is set.
// At a ratio the build drew the pictures for (pictures/drawn_pictures.h) the picture is decoded
// from what the program carries; at any other it is drawn from its layers. Needs a QGuiApplication.
// Returns a null pixmap for a number outside 1..21, a ratio that is not a finite number in (0,
// kMaxDevicePixelRatio], or a drawing that cannot be read.
//
// Pictures of one size that begin with the same layers share their drawing: what they have in
// common is drawn once for a ratio and kept while that ratio is the one asked for. A picture
// decoded ahead (PicturesDecodedAhead) for this ratio is taken from there, once.
QPixmap renderPicture(int number, qreal devicePixelRatio);

// The language whose words the pictures show from now on: a catalogue's language code ("de",
// "pt_BR"), chosen for the user; English until set, and for a code the program carries no
// words for. The words are drawn over the art at run time, so pictures rendered after this
// show the language's words.
void setPicturesLanguage(const std::string& language);

// `art` (the wordless picture `number` at `devicePixelRatio`, as drawLayers gives it) with the
// words of the pictures' language painted over it, as renderPicture shows it.
QImage pictureWithWords(QImage art, int number, qreal devicePixelRatio);

// Pictures decoded on a thread of their own while the window is being built, so that its first
// frame does not wait for them: made at start with the pictures the first frame shows, it
// decodes them one after another, in the order given, from what the program carries for
// `devicePixelRatio` (a ratio the build drew no pictures for decodes nothing). While it lives,
// renderPicture takes such a picture at that ratio from it instead of decoding it again,
// waiting for it if it is not done yet; a picture shown at another ratio first is let go.
//
// At most one at a time, made and ended on the thread that renders the pictures (the thread
// only decodes: zlib, and an image over its pixels). Its end waits for the thread and lets go
// of what was not taken.
class PicturesDecodedAhead {
 public:
  PicturesDecodedAhead(std::initializer_list<int> numbers, qreal devicePixelRatio);
  ~PicturesDecodedAhead();
  PicturesDecodedAhead(const PicturesDecodedAhead&) = delete;
  PicturesDecodedAhead& operator=(const PicturesDecodedAhead&) = delete;

 private:
  friend QPixmap renderPicture(int, qreal);
  // The picture decoded ahead for `number` at `devicePixelRatio`, once; null if there is none.
  static QImage take(int number, qreal devicePixelRatio);

  struct Work;
  std::unique_ptr<Work> work_;
};

// How many layers have been drawn since the program started (each layer counts each time it
// is drawn), so that a test can tell whether shared layers are drawn once.
int pictureLayersDrawn();
// How many carried pictures have been decoded since the program started, on any thread.
int carriedPicturesDecoded();

// `layers` drawn one over another on a transparent canvas of `size` logical pixels at
// `devicePixelRatio`, each from its SVG drawing: nothing kept is used, nothing is kept. A null
// image if a layer cannot be read.
QImage drawLayers(QSize size, const QList<PictureLayer>& layers, qreal devicePixelRatio);
