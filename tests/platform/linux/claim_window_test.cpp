// Two programs on one boot loader, through the Linux backend (hidraw faked by umockdev, the
// virtual controller behind it). While the window streams an update, a quellpad-flash started
// beside it finds the boot loader claimed: it sends nothing, says so and exits with its own
// code, and the window's run goes on to succeed.
//
// The moment is reached by the device, not by the clock: from a request well into the stream
// on, the model holds its answers back, so the window waits for a reply (letting its events
// through) while the other program runs to its end; then the answers go out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/updater_state.h"
#include "model_behind_hidraw.h"
#include "ui/main_form.h"
#include "umockdev_hid.h"
#include "update/firmware_guard.h"

namespace linux_backend_test {
namespace {

using namespace std::chrono_literals;

std::string flashProgram;  // the quellpad-flash started beside the window

constexpr int kExitLoaderInUse = 5;
constexpr std::size_t kMidStream = 300;  // requests before the answers are held back

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct SecondProgram {
  const char* name;
  std::vector<std::string> arguments;
};
void PrintTo(const SecondProgram& c, std::ostream* os) {
  *os << c.name;
}

class SecondProgramMidStream : public testing::TestWithParam<SecondProgram> {
 protected:
  void SetUp() override {
    resetUpdaterState();
    setenv(kAllowTestFirmwareVariable, "1", 1);
  }
  void TearDown() override {
    if (form) form->close();
    form.reset();
    unsetenv(kAllowTestFirmwareVariable);
    resetUpdaterState();
  }
  std::size_t requestsSeen() {
    return model.withController(
        [](const emulated::VirtualController& controller) { return controller.requests().size(); });
  }

  // Runs quellpad-flash to its end; its exit status and what it wrote.
  std::pair<int, std::string> runFlash(const std::vector<std::string>& arguments) {
    static int runs = 0;
    const std::string log =
        std::string(std::getenv("TMPDIR")) + "/second-" + std::to_string(++runs) + ".log";
    std::vector<std::string> argv{flashProgram};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    e2e::ChildProcess child(e2e::Launch{argv, e2e::currentEnvironment(), log, false});
    int status = -1;
    if (!child.waitForExit(e2e::Clock::now() + 15s, &status)) ADD_FAILURE() << "still running";
    std::ifstream file(log, std::ios::binary);
    return {status, std::string(std::istreambuf_iterator<char>(file), {})};
  }

  ModelBehindHidraw model{settle};  // the window's udev monitor takes the node notices
  std::unique_ptr<TForm1> form;
};

TEST_P(SecondProgramMidStream, SendsNothingAndTheWindowsRunSucceeds) {
  model.plugInBootLoader();
  form = std::make_unique<TForm1>();
  settle();
  ASSERT_FALSE(form->Button3->isHidden());

  model.holdAnswersFrom(kMidStream);
  bool ran = false;
  std::size_t requestsBefore = 0, requestsAfter = 0;
  std::pair<int, std::string> second;
  // Runs while the window's run lets its events through.
  QTimer beside;
  beside.setInterval(1);
  QObject::connect(&beside, &QTimer::timeout, [&] {
    if (ran || model.answersHeld() == 0) return;
    ran = true;
    requestsBefore = requestsSeen();
    second = runFlash(GetParam().arguments);
    requestsAfter = requestsSeen();
    model.releaseHeldAnswers();
  });
  beside.start();
  form->Button3->click();  // the whole run
  beside.stop();
  settle();

  ASSERT_TRUE(ran) << "the window's run never waited for a held answer";
  EXPECT_GT(requestsBefore, kMidStream);
  EXPECT_EQ(requestsAfter, requestsBefore) << second.second;
  ASSERT_TRUE(WIFEXITED(second.first)) << e2e::describeStatus(second.first);
  EXPECT_EQ(WEXITSTATUS(second.first), kExitLoaderInUse) << second.second;
  EXPECT_NE(second.second.find("another updater is using the controller"), std::string::npos)
      << second.second;
  EXPECT_GT(requestsSeen(), 1000u);  // the whole image went out
  EXPECT_TRUE(state.updateOk) << "read status " << state.readStatus;
}

INSTANTIATE_TEST_SUITE_P(Programs, SecondProgramMidStream,
                         testing::Values(SecondProgram{"StatusProbe", {"status", "--probe"}},
                                         SecondProgram{"Update", {"update", "--wait", "5"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linux_backend_test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: umockdev-wrapper %s QUELLPAD_FLASH\n", argv[0]);
    return 2;
  }
  linux_backend_test::flashProgram = argv[1];
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
