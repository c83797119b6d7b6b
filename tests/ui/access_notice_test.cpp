// The notice for a controller that is attached but may not be opened by this user: when it
// shows, what it says, where it sits, and that it goes as soon as the device opens or leaves.
#include "ui/access_notice.h"

#include <gtest/gtest.h>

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

class AccessNoticeTest : public FormTest, public ::testing::WithParamInterface<NoticeCase> {
 protected:
  QLabel* notice() const { return form->findChild<AccessNotice*>("AccessNotice"); }
  Pictures screenAtTheNextTick() {
    if (form->Timer1->isActive()) form->Timer1Timer();
    return visiblePictures();
  }
};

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

}  // namespace
