// The updater started where no window can be shown ends with one line and exit status 1, not
// with Qt's abort. The real program is started with each kind of missing display.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "app/gui_start.h"

namespace {

struct NoDisplayCase {
  const char* name;
  QStringList set;  // NAME=value; DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM start unset
};
void PrintTo(const NoDisplayCase& c, std::ostream* os) {
  *os << c.name;
}

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, OneLineNamingTheTerminalToolAndExitOne) {
  QTemporaryDir runtime("/tmp/quellpad-start-XXXXXX");
  ASSERT_TRUE(runtime.isValid());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(name);
  environment.insert("XDG_RUNTIME_DIR", runtime.path());
  for (const QString& assignment : GetParam().set)
    environment.insert(assignment.section('=', 0, 0), assignment.section('=', 1));

  QProcess updater;
  updater.setProcessEnvironment(environment);
  updater.setProcessChannelMode(QProcess::MergedChannels);
  updater.start(QUELLPAD_UPDATER_PATH, {});
  ASSERT_TRUE(updater.waitForStarted(10000));
  ASSERT_TRUE(updater.waitForFinished(60000));
  EXPECT_EQ(updater.exitStatus(), QProcess::NormalExit);  // not an abort
  EXPECT_EQ(updater.exitCode(), 1);
  const QString output = QString::fromLocal8Bit(updater.readAll());
  EXPECT_EQ(output, QString::fromStdString(GuiStartGuard::noDisplayLine()) + "\n");
  EXPECT_TRUE(output.contains("quellpad-flash"));
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, NoDisplay,
    ::testing::Values(NoDisplayCase{"NoDisplayAtAll", {}},
                      // A display that names no server: the X11 plugin loads, then fails.
                      NoDisplayCase{"DisplayWithNoServer", {"DISPLAY=:7391"}},
                      NoDisplayCase{"WaylandWithNoCompositor",
                                    {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=quellpad-none"}},
                      NoDisplayCase{"APlatformThatDoesNotExist",
                                    {"QT_QPA_PLATFORM=nosuchplatform"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
