// A controller that is attached but that this user may not open, through the real Linux
// backend with hidraw nodes faked by umockdev: the backend tells it apart from an absent one
// by the node's permissions, and the window's notice comes and goes with them.
//
// File modes mean nothing to root, so a run as root first gives up its privileges for good
// (to the "nobody" user) and builds its test bed and runtime folder after that.
#include <gtest/gtest.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "platform/platform.h"
#include "ui/access_notice.h"
#include "update/firmware_guard.h"
#include "ui/main_form.h"
#include "umockdev_hid.h"

namespace {

constexpr uid_t kNobody = 65534;

char scratch[] = "/tmp/quellpad-access.XXXXXX";

// Runs after the test bed has removed its own folder at exit.
void removeScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

bool giveUpRoot() {
  if (geteuid() != 0) return true;
  if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0) {
    std::perror("giving up root for the permission test");
    return false;
  }
  // LeakSanitizer reads this process's memory through /proc, which a process that changed
  // its user may no longer do unless it says so.
  prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
  return geteuid() != 0;
}

umockdev_hid::Testbed& testbed() {
  return umockdev_hid::Testbed::instance();
}

// The backend's udev monitor holds at most ten events, and the test bed aborts the process
// when it is full: whenever no window takes them, the test does.
void takeNotices() {
  DeviceChangeMessage message{};
  while (PeekDeviceChangeMessage(&message)) {
  }
}

std::string plug(std::uint16_t vendor, std::uint16_t product) {
  std::string node = testbed().addHidraw(vendor, product, [](const std::uint8_t*, std::size_t) {
    return std::vector<std::uint8_t>{};
  });
  takeNotices();
  return node;
}

void refuse(const std::string& node) {
  testbed().changeNodeMode(node, 0000);
  takeNotices();
}

class NoAccessWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    if (form) form->close();
    form.reset();
    for (const std::string& node : nodes) {
      testbed().removeHidraw(node);
      takeNotices();
    }
  }

  // Runs the event loop until `done` holds or `milliseconds` pass; the udev events of the
  // test bed reach the window through it. Returns whether `done` held.
  static bool settleUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  QLabel* notice() const { return form->findChild<AccessNotice*>("AccessNotice"); }
  // The no-access notice. In a build that would refuse a run, the sample-firmware notice takes
  // the line after it.
  bool noticeShown() const {
    return notice() != nullptr && !notice()->isHidden() &&
           notice()->text().startsWith(AccessNotice::lead());
  }

  std::unique_ptr<TForm1> form;
  std::vector<std::string> nodes;
};

TEST_F(NoAccessWindow, TheNoticeGoesOnceAccessIsGrantedAndTheNodeIsAnnouncedAgain) {
  nodes.push_back(plug(0x0416, 0xA316));
  refuse(nodes[0]);

  EXPECT_EQ(platform::interfacesWithoutAccess(0x0416, 0xA316), std::vector<std::string>{nodes[0]});
  form = std::make_unique<TForm1>();
  EXPECT_EQ(state.deviceHandle, HANDLE{});  // the Plug-in screen: nothing could be opened
  EXPECT_TRUE(form->Button3->isHidden());
  ASSERT_TRUE(noticeShown());
  EXPECT_TRUE(notice()->text().startsWith(AccessNotice::lead()));

  testbed().changeNodeMode(nodes[0], 0666);  // as udev does when a trigger applies the rule
  EXPECT_TRUE(settleUntil([this] { return !noticeShown(); }));
  EXPECT_TRUE(settleUntil([] { return state.deviceHandle != HANDLE{}; }))
      << "the boot loader was not opened after access was granted";
  // The no-access notice won the line; now the sample-firmware notice has it, if due.
  EXPECT_EQ(!notice()->isHidden(), testFirmwareBlocked());
  if (testFirmwareBlocked()) {
    EXPECT_EQ(notice()->text().toStdString(), std::string(kTestFirmwareNotice));
  }
  EXPECT_TRUE(platform::interfacesWithoutAccess(0x0416, 0xA316).empty());
}

TEST_F(NoAccessWindow, TheNoticeGoesWhenTheRefusedControllerIsUnplugged) {
  nodes.push_back(plug(0x054C, 0x05C4));
  nodes.push_back(plug(0x046D, 0xC31C));  // someone's keyboard, root's alone as usual
  refuse(nodes[0]);
  refuse(nodes[1]);

  const std::vector<platform::InterfaceAccess> list = platform::interfaceAccess();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].vendorId, 0x054C);
  EXPECT_EQ(list[0].productId, 0x05C4);
  EXPECT_EQ(list[0].access, platform::Access::Denied);
  EXPECT_EQ(list[1].access, platform::Access::Denied);

  form = std::make_unique<TForm1>();
  ASSERT_TRUE(noticeShown());
  testbed().removeHidraw(nodes[0]);
  EXPECT_TRUE(settleUntil([this] { return !noticeShown(); }));
  // The keyboard that stays is no reason for the notice.
  EXPECT_FALSE(settleUntil([this] { return noticeShown(); }, 300));
}

}  // namespace

int main(int argc, char** argv) {
  if (!giveUpRoot()) return 1;
  // The test bed and Qt's runtime folder belong to this user, in a short folder of its own.
  if (mkdtemp(scratch) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::atexit(removeScratch);  // before the test bed exists: it runs after the bed is gone
  setenv("TMPDIR", scratch, 1);
  setenv("XDG_RUNTIME_DIR", scratch, 1);
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  int result = 1;
  {
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  return result;
}
