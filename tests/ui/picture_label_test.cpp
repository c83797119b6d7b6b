// The window's picture controls: drawn when first shown and not before, and drawn anew for the
// screen the window moves to. The test runs on an offscreen platform with two screens side by
// side, the first at device pixel ratio 1, the second at 2.
#include "ui/picture_label.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>
#include <set>

#include "support/form_fixture.h"
#include "ui/main_form.h"
#include "pictures_qt/pictures.h"

namespace {

class TwoScreens : public ::testing::Environment {
 public:
  void SetUp() override {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [
      {"name": "one", "x": 0, "y": 0, "width": 1000, "height": 800, "dpr": 1.0},
      {"name": "two", "x": 1000, "y": 0, "width": 1000, "height": 800, "dpr": 2.0}]})");
    file.close();
    // The platform reads its screens once, as the application starts.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    app_ = std::make_unique<QApplication>(argc_, argv_);
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[19] = "picture_label_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const kScreens =
    ::testing::AddGlobalTestEnvironment(new TwoScreens);

QScreen* screenAt(qreal ratio) {
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->devicePixelRatio() == ratio) return screen;
  return nullptr;
}

// A window not yet shown goes to the screen with `ratio` when it is.
void placeOn(QWidget& window, qreal ratio) {
  QScreen* screen = screenAt(ratio);
  window.setScreen(screen);
  window.move(screen->geometry().topLeft() + QPoint(40, 40));
}

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Puts a shown window on the screen with `ratio`, as the window system does when the user
// drags it there.
void moveTo(QWidget& window, qreal ratio) {
  window.windowHandle()->setScreen(screenAt(ratio));
  settle();
  ASSERT_EQ(window.devicePixelRatioF(), ratio);
}

QImage comparable(const QPixmap& pixmap) {
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The label holds exactly the picture as drawn for `ratio`.
void expectDrawnFor(const PictureLabel& label, qreal ratio) {
  SCOPED_TRACE(testing::Message() << "Image" << label.pictureNumber() << " at " << ratio);
  EXPECT_EQ(label.drawnRatio(), ratio);
  const QPixmap held = label.pixmap();
  ASSERT_FALSE(held.isNull());
  EXPECT_EQ(held.devicePixelRatio(), ratio);
  EXPECT_EQ(held.size(), label.size() * ratio);
  EXPECT_TRUE(comparable(held) == comparable(renderPicture(label.pictureNumber(), ratio)));
}

// A window with three picture controls, as the updater's window holds them.
struct SmallWindow {
  QWidget window;
  PictureLabel ground{1, &window};
  PictureLabel link{6, &window};
  PictureLabel banner{14, &window};

  explicit SmallWindow(qreal ratio) {
    window.setFixedSize(640, 480);
    placeOn(window, ratio);
    for (PictureLabel* label : {&ground, &link, &banner})
      label->setGeometry(pictureDescription(label->pictureNumber()).geometry);
  }
};

TEST(PictureLabel, DrawsNothingUntilItIsShown) {
  SmallWindow small(1.0);
  small.link.hide();
  const int before = pictureLayersDrawn();
  for (PictureLabel* label : {&small.ground, &small.link, &small.banner}) {
    EXPECT_EQ(label->drawnRatio(), 0);
    EXPECT_TRUE(label->pixmap().isNull());
  }
  EXPECT_EQ(pictureLayersDrawn(), before);

  small.window.show();
  settle();
  expectDrawnFor(small.ground, 1.0);
  expectDrawnFor(small.banner, 1.0);
  EXPECT_EQ(small.link.drawnRatio(), 0);  // hidden
  EXPECT_TRUE(small.link.pixmap().isNull());

  small.link.show();
  expectDrawnFor(small.link, 1.0);
}

struct Move {
  const char* name;
  qreal from, to;
};

void PrintTo(const Move& move, std::ostream* os) {
  *os << move.name;
}

class ScreenChange : public ::testing::TestWithParam<Move> {};

TEST_P(ScreenChange, PicturesOnViewAreDrawnAnewAndHiddenOnesLetGo) {
  const Move& move = GetParam();
  SmallWindow small(move.from);
  small.window.show();
  settle();
  ASSERT_EQ(small.window.devicePixelRatioF(), move.from);
  expectDrawnFor(small.link, move.from);
  small.link.hide();  // drawn once, now off view

  moveTo(small.window, move.to);
  expectDrawnFor(small.ground, move.to);
  expectDrawnFor(small.banner, move.to);
  EXPECT_EQ(small.link.drawnRatio(), 0);
  EXPECT_TRUE(small.link.pixmap().isNull());

  small.link.show();
  expectDrawnFor(small.link, move.to);
}

INSTANTIATE_TEST_SUITE_P(Moves, ScreenChange,
                         ::testing::Values(Move{"OntoAHiDpiScreen", 1.0, 2.0},
                                           Move{"BackToAPlainScreen", 2.0, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the whole window ---------------------------------------------------------------------

using testing_support::FormTest;

class WindowPictures : public FormTest {
 protected:
  std::set<int> drawnPictures() const {
    std::set<int> drawn;
    for (int n = 1; n <= TForm1::kPictureCount; ++n)
      if (!static_cast<PictureLabel*>(form->image(n))->pixmap().isNull()) drawn.insert(n);
    return drawn;
  }

  // The window shown on the screen with `ratio`, on the screen that fits what is attached.
  void showOn(qreal ratio) {
    start();
    placeOn(*form, ratio);
    form->show();
    settle();
    ASSERT_EQ(form->devicePixelRatioF(), ratio);
    if (form->Timer1->isActive()) form->Timer1Timer();  // a still picture shows at the tick
    settle();
  }
};

TEST_F(WindowPictures, OnlyThePicturesOnViewAreDrawn) {
  showOn(1.0);
  // Nothing attached: the ground and the plug-in picture.
  EXPECT_EQ(drawnPictures(), (std::set<int>{1, 2}));
  plugLoader();
  settle();
  // The Ready picture and its banner join; nothing else is drawn ahead.
  EXPECT_EQ(drawnPictures(), (std::set<int>{1, 2, 6, 14}));
}

struct ScreenCase {
  const char* name;
  bool loader, pad;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

class MovedWindow : public WindowPictures, public ::testing::WithParamInterface<ScreenCase> {};

// Pixel for pixel: a window dragged to the HiDPI screen looks exactly like one that started
// there, and back again like one that started on the plain screen.
TEST_P(MovedWindow, LooksLikeAWindowThatStartedOnItsNewScreen) {
  const ScreenCase& c = GetParam();
  if (c.pad) plugPad();
  if (c.loader) plugLoader();
  QImage startedThere[3];
  for (qreal ratio : {1.0, 2.0}) {
    showOn(ratio);
    startedThere[static_cast<int>(ratio)] = form->grab().toImage();
    form->close();
    form.reset();
    resetUpdaterState();
  }

  showOn(1.0);
  moveTo(*form, 2.0);
  const QImage moved = form->grab().toImage();
  EXPECT_EQ(moved.devicePixelRatio(), 2.0);
  EXPECT_TRUE(moved == startedThere[2]) << "moved onto the HiDPI screen";

  moveTo(*form, 1.0);
  EXPECT_TRUE(form->grab().toImage() == startedThere[1]) << "moved back";
}

INSTANTIATE_TEST_SUITE_P(Screens, MovedWindow,
                         ::testing::Values(ScreenCase{"PlugIn", false, false},
                                           ScreenCase{"ResetKey", false, true},
                                           ScreenCase{"Ready", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
