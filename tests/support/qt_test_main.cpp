// GoogleTest main for tests that need a QApplication (the window, its timers and pictures).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  // Listing the tests (as the build does to register them) needs no display.
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
  ::testing::InitGoogleTest(&argc, argv);
  // No session bus to autolaunch: libdbus would fork from Qt's D-Bus thread to start one, and a
  // fork from a threaded process can hang in the child. A test that needs a bus starts its own.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quellpad-tests-have-no-session-bus",
         /*overwrite=*/0);
  std::unique_ptr<QApplication> application;
  if (!listing) application = std::make_unique<QApplication>(argc, argv);
  return RUN_ALL_TESTS();
}
