// The result of a whole update in the window, over the Linux backend (hidraw faked by umockdev,
// the virtual controller behind it), with a second pad plugged in on a port of its own, as a
// pad left charging beside the one being updated. The result screen is about the controller
// that was updated: a chip that never comes back is a failure, whatever else is attached, and
// one that comes back on its own port is a success beside the other pad.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "core/updater_state.h"
#include "model_behind_hidraw.h"
#include "ui/main_form.h"
#include "umockdev_hid.h"
#include "update/firmware_guard.h"
#include "update/run_verdict.h"

namespace linux_backend_test {
namespace {

using emulated::VirtualController;
using Pictures = std::set<int>;

constexpr std::uint16_t kPadVendor = VirtualController::kPadVendorId;
constexpr std::uint16_t kPadProduct = VirtualController::kPadProductId;
// Not a port the model's bus hands out ("2-N"): the other pad is on a bus of its own.
constexpr const char* kOtherPadPort = "3-1";

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct ResultCase {
  const char* name;
  VirtualController::AfterRun afterRun;
  int resultPicture;  // Image11: success, Image12: failure
};
void PrintTo(const ResultCase& c, std::ostream* os) {
  *os << c.name;
}

class BesideAnotherPad : public testing::TestWithParam<ResultCase> {
 protected:
  void SetUp() override {
    resetUpdaterState();
    setenv(kAllowTestFirmwareVariable, "1", 1);
    // The window first: from now on it takes every notice of the test bed.
    form = std::make_unique<TForm1>();
    settle();
    otherPad = bed.addHidraw(kPadVendor, kPadProduct, nullptr, -1, kOtherPadPort);
    settle();
  }
  void TearDown() override {
    // Everything leaves while the window still takes the notices: the test bed ends the
    // process when ten are left unread.
    model.withController([](VirtualController& controller) { controller.unplug(); });
    model.followBus();
    bed.removeHidraw(otherPad);
    settle();
    form->close();
    form.reset();
    unsetenv(kAllowTestFirmwareVariable);
    resetUpdaterState();
  }
  Pictures visiblePictures() const {
    Pictures shown;
    for (int n = 1; n <= TForm1::kPictureCount; ++n)
      if (!form->image(n)->isHidden()) shown.insert(n);
    return shown;
  }

  umockdev_hid::Testbed& bed = umockdev_hid::Testbed::instance();
  ModelBehindHidraw model{settle};  // the window's udev monitor takes the node notices
  std::string otherPad;
  std::unique_ptr<TForm1> form;
};

TEST_P(BesideAnotherPad, TheResultScreenIsAboutTheUpdatedController) {
  const ResultCase& c = GetParam();
  const std::string ownPort = model.withController([&](VirtualController& controller) {
    controller.settings().afterRun = c.afterRun;
    return controller.port();
  });
  model.plugInBootLoader();
  settle();
  ASSERT_FALSE(form->Button3->isHidden());

  form->Button3->click();  // the whole run
  settle();
  ASSERT_TRUE(state.updateOk) << "read status " << state.readStatus;
  EXPECT_EQ(form->logic().lastRun().target.loaderPort, ownPort);
  ASSERT_TRUE(form->Timer3->isActive());
  EXPECT_EQ(form->Timer3->interval(), static_cast<int>(kResultAfterRunMs));

  // The time until the result passes on the bus: the chip restarts, or does not.
  model.advanceClock(kResultAfterRunMs);
  settle();
  const bool padBack = !model.padNode().empty();
  EXPECT_EQ(padBack, c.afterRun != VirtualController::AfterRun::NeverReturns);
  if (padBack) {
    EXPECT_EQ(platform::devicePort(model.padNode()) == ownPort,
              c.afterRun == VirtualController::AfterRun::ComesBack);
  }
  EXPECT_TRUE(model.loaderNode().empty());
  EXPECT_EQ(platform::devicePort(otherPad), kOtherPadPort);  // still there, where it was

  form->Timer3Timer();  // what the timer's end runs
  EXPECT_EQ(visiblePictures(), (Pictures{1, c.resultPicture}));
}

INSTANTIATE_TEST_SUITE_P(
    AfterRun, BesideAnotherPad,
    testing::Values(ResultCase{"NeverReturns", VirtualController::AfterRun::NeverReturns, 12},
                    ResultCase{"ComesBack", VirtualController::AfterRun::ComesBack, 11},
                    ResultCase{"ComesBackElsewhere",
                               VirtualController::AfterRun::ComesBackElsewhere, 12}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linux_backend_test

int main(int argc, char** argv) {
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
