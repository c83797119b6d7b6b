// The umockdev test program's start: it must run under umockdev-wrapper, and the test bed
// must exist before anything (libudev, the backend, a thread) is started.
#include <gtest/gtest.h>


#include "umockdev_hid.h"

int main(int argc, char** argv) {
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
