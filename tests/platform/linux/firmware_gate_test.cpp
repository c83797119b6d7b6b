// The Update click over the Linux backend (hidraw faked by umockdev, the virtual controller
// behind it). A build that carries test firmware sends the boot loader nothing unless
// QUELLPAD_ALLOW_TEST_FIRMWARE=1, tells the user why, and leaves the Ready screen as it was;
// a build with other valid firmware programs the chip without being asked. The same test is
// built twice, once with the repository's texts and once with texts of another seed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <set>

#include "core/updater_state.h"
#include "model_behind_hidraw.h"
#include "ui/main_form.h"
#include "umockdev_hid.h"
#include "update/firmware_guard.h"
#include "update/firmware_variants.h"

namespace linux_backend_test {
namespace {

// Which texts this program was built with: the build says, not the code under test.
constexpr bool kBuiltWithTestTexts = QUELLPAD_BUILT_WITH_TEST_TEXTS;

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct GateCase {
  const char* name;
  const char* allowValue;  // QUELLPAD_ALLOW_TEST_FIRMWARE, nullptr: not set
  bool refusedWithTestTexts;
};

void PrintTo(const GateCase& c, std::ostream* os) {
  *os << c.name;
}

class UpdateClickGate : public testing::TestWithParam<GateCase> {
 protected:
  void SetUp() override { resetUpdaterState(); }
  void TearDown() override {
    if (form) form->close();
    form.reset();
    unsetenv(kAllowTestFirmwareVariable);
    resetUpdaterState();
  }

  std::set<int> visiblePictures() const {
    std::set<int> shown;
    for (int n = 1; n <= TForm1::kPictureCount; ++n)
      if (!form->image(n)->isHidden()) shown.insert(n);
    return shown;
  }
  void expectReadyScreen() const {
    EXPECT_EQ(visiblePictures(), (std::set<int>{1, 6, 14}));
    EXPECT_FALSE(form->Button3->isHidden());
    EXPECT_TRUE(form->Button3->isEnabled());
    EXPECT_TRUE(form->ProgressBar1->isHidden());
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_EQ(windowTitle(), "Quellpad V3.0 20180309");
  }
  std::string windowTitle() const { return form->windowTitle().toStdString(); }
  std::size_t requestsSeen() {
    return model.withController(
        [](const emulated::VirtualController& controller) { return controller.requests().size(); });
  }

  ModelBehindHidraw model{settle};  // the window's udev monitor takes the node notices
  std::unique_ptr<TForm1> form;
};

TEST_P(UpdateClickGate, TestTextsSendNothingUnlessAllowed) {
  const GateCase& c = GetParam();
  if (c.allowValue != nullptr) {
    setenv(kAllowTestFirmwareVariable, c.allowValue, 1);
  } else {
    unsetenv(kAllowTestFirmwareVariable);
  }
  ASSERT_EQ(carriesTestFirmware(), kBuiltWithTestTexts);
  model.plugInBootLoader();
  form = std::make_unique<TForm1>();
  settle();
  expectReadyScreen();

  form->Button3->click();
  settle();

  if (kBuiltWithTestTexts && c.refusedWithTestTexts) {
    EXPECT_EQ(requestsSeen(), 0u);
    expectReadyScreen();
    auto* box = form->findChild<QMessageBox*>("testFirmwareNotice");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains("test firmware"));
    EXPECT_TRUE(box->text().contains("FIRMWARE_DIR="));
    // Another click brings the same box forward and still sends nothing.
    form->Button3->click();
    settle();
    EXPECT_EQ(form->findChildren<QMessageBox*>().size(), 1);
    EXPECT_EQ(requestsSeen(), 0u);
    box->accept();
  } else {
    EXPECT_EQ(form->findChild<QMessageBox*>("testFirmwareNotice"), nullptr);
    EXPECT_GT(requestsSeen(), 1000u);  // the whole image went out
    EXPECT_TRUE(state.updateOk) << "read status " << state.readStatus;
  }
}

const GateCase kCases[] = {
    {"VariableNotSet", nullptr, true},
    {"VariableZero", "0", true},
    {"VariableOne", "1", false},
};

INSTANTIATE_TEST_SUITE_P(Environment, UpdateClickGate, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linux_backend_test

int main(int argc, char** argv) {
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
