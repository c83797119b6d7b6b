// The umockdev test program's start: it must run under umockdev-wrapper, and the test bed
// must exist before anything (libudev, the backend, a thread) is started.
#include <gtest/gtest.h>

#include <cstdio>

#include "umockdev_hid.h"

int main(int argc, char** argv) {
  if (!umockdev_hid::preloadActive()) {
    // Failing, not skipping: without the preload every test here would talk to the real
    // /sys and /dev and prove nothing.
    std::fprintf(stderr,
                 "%s: libumockdev-preload is not in LD_PRELOAD; run it through "
                 "umockdev-wrapper (ctest does)\n",
                 argv[0]);
    return 1;
  }
  umockdev_hid::Testbed::instance();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
