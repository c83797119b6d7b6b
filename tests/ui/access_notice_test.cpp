// The notice for a controller that is attached but may not be opened by this user: when it
// shows, what it says, where it sits, and that it goes as soon as the device opens or leaves.
#include "ui/access_notice.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <functional>

#include "platform/platform.h"
#include "support/form_fixture.h"

namespace {

using testing_support::FormTest;
using testing_support::ScriptedDevice;
using Pictures = std::set<int>;

struct NoticeCase {
  const char* name;
  std::uint16_t vendorId, productId;
  bool noticeWhileRefused;  // only the boot loader and the controller are ours to ask for
  std::function<void(emulated::Bus&, int id)> resolve;
  Pictures screenAfter;  // after the next animation tick
};
void PrintTo(const NoticeCase& c, std::ostream* os) {
  *os << c.name;
}

class FormTestWithNotice : public FormTest {
 protected:
  QLabel* notice() const { return form->findChild<AccessNotice*>("AccessNotice"); }
  Pictures screenAtTheNextTick() {
    if (form->Timer1->isActive()) form->Timer1Timer();
    return visiblePictures();
  }
};

class AccessNoticeTest : public FormTestWithNotice,
                         public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(AccessNoticeTest, ShowsWhileARefusedDeviceIsThereAndGoesWhenItOpensOrLeaves) {
  const NoticeCase& c = GetParam();
  const int id = bus().attach(std::make_shared<ScriptedDevice>(c.vendorId, c.productId),
                              {"/dev/hidraw4", false});
  start();

  // The screen is the one for "nothing that can be opened": Plug-in.
  EXPECT_EQ(screenAtTheNextTick(), (Pictures{1, 2}));
  ASSERT_NE(notice(), nullptr);
  EXPECT_EQ(!notice()->isHidden(), c.noticeWhileRefused);
  if (c.noticeWhileRefused) {
    EXPECT_EQ(notice()->text().toStdString(),
              AccessNotice::lead().toStdString() + " " + platform::accessHint());
    // Clear of every banner and of the Update button.
    for (int banner : {13, 14, 15, 16, 17, 20, 21})
      EXPECT_FALSE(notice()->geometry().intersects(form->image(banner)->geometry())) << banner;
    EXPECT_FALSE(notice()->geometry().intersects(form->Button3->geometry()));
    EXPECT_TRUE(form->rect().contains(notice()->geometry()));
    // The whole text fits the label at its font.
    EXPECT_LE(notice()->heightForWidth(notice()->width()), notice()->height());
  }

  c.resolve(bus(), id);
  settle();
  EXPECT_TRUE(notice()->isHidden());
  EXPECT_EQ(screenAtTheNextTick(), c.screenAfter);
}

// Its command is there to be copied into a terminal: the mouse selects its words.
TEST_F(FormTestWithNotice, ItsWordsCanBeSelectedWithTheMouse) {
  bus().attach(std::make_shared<ScriptedDevice>(0x0416, 0xA316), {"/dev/hidraw4", false});
  start();
  ASSERT_NE(notice(), nullptr);
  ASSERT_FALSE(notice()->isHidden());
  EXPECT_FALSE(notice()->hasSelectedText());
  QTest::mouseDClick(notice(), Qt::LeftButton, {},
                     {notice()->contentsRect().left() + 8, notice()->height() / 2});
  const QString word = notice()->selectedText();
  EXPECT_FALSE(word.isEmpty());
  EXPECT_FALSE(word.contains(' ')) << "a double click selects one word: " << word.toStdString();
  EXPECT_TRUE(notice()->text().contains(word)) << word.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Devices, AccessNoticeTest,
    ::testing::Values(
        NoticeCase{"BootLoaderGranted", 0x0416, 0xA316, true,
                   [](emulated::Bus& bus, int id) { bus.setOpenable(id, true); },
                   Pictures{1, 6, 14}},
        NoticeCase{"BootLoaderUnplugged", 0x0416, 0xA316, true,
                   [](emulated::Bus& bus, int id) { bus.detach(id); }, Pictures{1, 2}},
        NoticeCase{"ControllerGranted", 0x054C, 0x05C4, true,
                   [](emulated::Bus& bus, int id) { bus.setOpenable(id, true); }, Pictures{1, 18}},
        NoticeCase{"ControllerUnplugged", 0x054C, 0x05C4, true,
                   [](emulated::Bus& bus, int id) { bus.detach(id); }, Pictures{1, 2}},
        NoticeCase{"SomeoneElsesKeyboardIsNoConcern", 0x046D, 0xC31C, false,
                   [](emulated::Bus& bus, int id) { bus.detach(id); }, Pictures{1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTestWithNotice, ABootLoaderAnotherProgramHasCountsAsAbsentUntilItIsFree) {
  constexpr const char* kPath = "/dev/hidraw5";
  bus().attach(std::make_shared<ScriptedDevice>(0x0416, 0xA316), {kPath, true});
  bus().setLockedElsewhere(kPath, true);
  start();

  EXPECT_EQ(screenAtTheNextTick(), (Pictures{1, 2}));
  EXPECT_FALSE(handleOpen());
  ASSERT_NE(notice(), nullptr);
  EXPECT_FALSE(notice()->isHidden());
  EXPECT_NE(notice()->text().indexOf("another updater is using the controller"), -1);
  auto* lookAgain = form->findChild<QTimer*>("lookAgainTimer");
  ASSERT_NE(lookAgain, nullptr);
  EXPECT_TRUE(lookAgain->isActive());
  EXPECT_EQ(lookAgain->interval(), 500);

  // The other program lets go: no device message says so, the window's next look finds it.
  bus().setLockedElsewhere(kPath, false);
  settle();
  EXPECT_FALSE(handleOpen());
  QElapsedTimer waited;
  waited.start();
  while (!handleOpen() && waited.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_TRUE(handleOpen());
  EXPECT_EQ(visiblePictures(), (Pictures{1, 6, 14}));
  EXPECT_TRUE(notice()->isHidden());
  EXPECT_FALSE(lookAgain->isActive());

  // Its Ready handle holds the claim: another program would find the boot loader taken.
  const HANDLE second =
      CreateFileA(kPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, HANDLE{});
  EXPECT_FALSE(platform::LockDevice(second));
  CloseHandle(second);
}

// udev opens a node to the user a moment after it appears: in between, the notice must not
// flash up. A node that stays refused is held against the user once it has settled.
TEST_F(FormTestWithNotice, ANodeJustAppearedIsGivenTimeBeforeTheNoticeShows) {
  start();
  ASSERT_NE(notice(), nullptr);
  const int id =
      bus().attach(std::make_shared<ScriptedDevice>(0x0416, 0xA316), {"/dev/hidraw4", false});
  settle();
  EXPECT_TRUE(notice()->isHidden());
  bus().setOpenable(id, true);  // the rule is applied: a "change" event
  settle();
  EXPECT_TRUE(notice()->isHidden());
  EXPECT_EQ(screenAtTheNextTick(), (Pictures{1, 6, 14}));

  bus().attach(std::make_shared<ScriptedDevice>(0x054C, 0x05C4), {"/dev/hidraw6", false});
  settle();
  EXPECT_TRUE(notice()->isHidden());
  QElapsedTimer waited;
  waited.start();
  while (notice()->isHidden() && waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_FALSE(notice()->isHidden());
  EXPECT_GE(waited.elapsed(), AccessNotice::kSettleMs / 2);
}

}  // namespace
