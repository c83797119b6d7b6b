// The Update click over the Linux backend (hidraw faked by umockdev, the virtual controller
// behind it). A build that carries test firmware says so on every screen, sends the boot
// loader nothing unless QUELLPAD_ALLOW_TEST_FIRMWARE=1, tells the user why, and leaves the
// Ready screen as it was; a build with vendor-like firmware programs the chip without being
// asked, and its run ends on the checksum the boot loader reports. The same test is built
// four times: with the build's texts, with texts of another seed (test firmware as well),
// with vendor-like texts (no mark, byte sums unlike the variant table's checksums), and with
// vendor-like texts of which Memo2.hex alone carries the mark (test firmware: one is enough).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <memory>
#include <set>

#include "core/updater_state.h"
#include "model_behind_hidraw.h"
#include "ui/main_form.h"
#include "umockdev_hid.h"
#include "ui/access_notice.h"
#include "update/firmware_guard.h"
#include "update/firmware_variants.h"
#include "update/hardware_variants.h"
#include "update/update_run.h"

namespace linux_backend_test {

// Which texts this program was built with: the build says (in a source of its own for each of
// the four programs), not the code under test.
extern const bool kBuiltWithTestTexts;

namespace {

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

class GateWindow : public testing::Test {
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
  // The sample-firmware notice, or nothing when the line is hidden.
  void expectSampleFirmwareNotice(bool shown) const {
    auto* notice = form->findChild<AccessNotice*>("AccessNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(!notice->isHidden(), shown);
    if (shown) {
      EXPECT_EQ(notice->text().toStdString(), std::string(kTestFirmwareNotice));
    }
  }
  std::size_t requestsSeen() {
    return model.withController(
        [](const emulated::VirtualController& controller) { return controller.requests().size(); });
  }

  ModelBehindHidraw model{settle};  // the window's udev monitor takes the node notices
  std::unique_ptr<TForm1> form;
};

class UpdateClickGate : public GateWindow, public testing::WithParamInterface<GateCase> {};

TEST_P(UpdateClickGate, TestTextsSendNothingUnlessAllowed) {
  const GateCase& c = GetParam();
  if (c.allowValue != nullptr) {
    setenv(kAllowTestFirmwareVariable, c.allowValue, 1);
  } else {
    unsetenv(kAllowTestFirmwareVariable);
  }
  ASSERT_EQ(carriesTestFirmware(), kBuiltWithTestTexts);
  const bool refused = kBuiltWithTestTexts && c.refusedWithTestTexts;
  // What a real boot loader does for the vendor's image: report the table's checksum.
  model.withController([](emulated::VirtualController& controller) {
    controller.settings().reportedChecksum = variantByIndex(8)->expectedChecksum;
  });
  // The notice line says so before anything is plugged in (the Plug-in screen)...
  form = std::make_unique<TForm1>();
  settle();
  EXPECT_TRUE(form->Button3->isHidden());
  expectSampleFirmwareNotice(refused);
  // ...and on the Ready screen.
  model.plugInBootLoader();
  settle();
  expectReadyScreen();
  expectSampleFirmwareNotice(refused);

  form->Button3->click();
  settle();

  if (refused) {
    EXPECT_EQ(requestsSeen(), 0u);
    expectReadyScreen();
    expectSampleFirmwareNotice(true);
    auto* box = form->findChild<QMessageBox*>("testFirmwareNotice");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle().toStdString(), std::string(kTestFirmwareTitle));
    EXPECT_EQ(box->text().toStdString(), std::string(kTestFirmwareMessage));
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

// A vendor's image need not sum to the variant table's checksum: the run must take the value
// the boot loader reports, and end on it.
struct ChecksumCase {
  const char* name;
  std::uint8_t loaderVersion;  // 0x23: checksum at the end of the stream; 0x22: by 0xC8
  char variantMarker;
  std::optional<int> offsetFromTable;  // reported = table's + offset; nothing: the byte sum
  bool succeeds;
};

void PrintTo(const ChecksumCase& c, std::ostream* os) {
  *os << c.name;
}

std::uint16_t byteSum(const std::uint8_t* bytes, std::uint32_t length) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < length; ++i) sum += bytes[i];
  return static_cast<std::uint16_t>(sum);
}

class LoaderChecksum : public GateWindow, public testing::WithParamInterface<ChecksumCase> {};

TEST_P(LoaderChecksum, AVendorLikeImageEndsOnTheChecksumTheLoaderReports) {
  const ChecksumCase& c = GetParam();
  if (carriesTestFirmware())
    GTEST_SKIP() << "test texts sum to the table's checksums; this needs texts that do not";
  unsetenv(kAllowTestFirmwareVariable);
  const std::array<char, 12> identification =
      emulated::VirtualController::identificationForVariant(c.variantMarker);
  const HardwareVariant* variant =
      findVariant(reinterpret_cast<const std::uint8_t*>(identification.data()));
  ASSERT_NE(variant, nullptr);
  const std::uint16_t table = variant->expectedChecksum;
  model.withController([&](emulated::VirtualController& controller) {
    controller.settings().version = c.loaderVersion;
    controller.settings().identification = identification;
    if (c.offsetFromTable)
      controller.settings().reportedChecksum =
          static_cast<std::uint16_t>(table + *c.offsetFromTable);
  });
  model.plugInBootLoader();
  form = std::make_unique<TForm1>();
  settle();
  expectSampleFirmwareNotice(false);

  form->Button3->click();
  settle();

  EXPECT_EQ(form->findChild<QMessageBox*>("testFirmwareNotice"), nullptr);
  ASSERT_TRUE(state.runFinished);
  const std::uint32_t size = state.imageInfo.size;
  ASSERT_EQ(size, variant->imageSize);
  // Neither byte sum is the table's: only the loader's report can make this run succeed.
  const std::uint8_t* image = state.apromImage.data();
  EXPECT_NE(byteSum(image, lengthField(*variant, size)), table);
  EXPECT_NE(byteSum(image, size), table);
  // The whole image reached the chip either way; the checksum alone decides.
  const bool imageInFlash = model.withController([&](emulated::VirtualController& controller) {
    return std::equal(image, image + size, controller.aprom().begin());
  });
  EXPECT_TRUE(imageInFlash);
  EXPECT_EQ(state.updateOk, c.succeeds) << "read status " << state.readStatus;
  // The run's record: it failed on the checksum, on nothing before it, and holds both values.
  const UpdateResult& run = form->logic().lastRun();
  EXPECT_EQ(run.updateOk, c.succeeds);
  EXPECT_EQ(run.failedStep, c.succeeds ? UpdateStep::None : UpdateStep::ChecksumMismatch)
      << updateStepCode(run.failedStep);
  EXPECT_EQ(run.expectedChecksum, table);
  EXPECT_EQ(run.reportedChecksum, c.offsetFromTable
                                      ? static_cast<std::uint16_t>(table + *c.offsetFromTable)
                                      : byteSum(image, lengthField(*variant, size)));
}

const ChecksumCase kChecksumCases[] = {
    {"NewLoaderReportsTheTablesValue", 0x23, '0', 0, true},
    {"NewLoaderReportsAnotherValue", 0x23, '0', 1, false},
    {"NewLoaderReportsTheByteSum", 0x23, '2', std::nullopt, false},
    {"OldLoaderReportsTheTablesValue", 0x22, '1', 0, true},
    {"OldLoaderReportsAnotherValue", 0x22, '3', -1, false},
};

INSTANTIATE_TEST_SUITE_P(Loaders, LoaderChecksum, testing::ValuesIn(kChecksumCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linux_backend_test

int main(int argc, char** argv) {
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
