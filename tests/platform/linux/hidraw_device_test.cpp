// What HidrawDevice makes of a hang-up. umockdev cannot show it (its nodes are ptys whose
// other end stays open), so a pipe stands in: its read end polls POLLHUP once the write end
// is closed, as a hidraw node does once its device is gone.
#include "platform/linux/hidraw_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace platform::hidraw {
namespace {

TEST(HidrawDevice, HangUpEndsTheWaitAndEveryLaterTransfer) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  HidrawDevice device(std::make_shared<DeviceFile>(ends[0]));

  std::uint8_t buffer[64];
  std::size_t length = 99;
  EXPECT_EQ(device.readReport(buffer, sizeof buffer, &length), IoStatus::WouldBlock);
  EXPECT_EQ(length, 0u);

  close(ends[1]);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(device.waitReadable(monotonicMilliseconds() + 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

  // Gone, not merely failed: the write is refused before it reaches the descriptor (a
  // write on this read end would fail with EBADF, which means Failed).
  const std::vector<std::uint8_t> report(65, 0);
  EXPECT_EQ(device.startWrite(report.data(), report.size()), IoStatus::Gone);
  EXPECT_EQ(device.readReport(buffer, sizeof buffer, &length), IoStatus::Gone);
  EXPECT_TRUE(device.waitReadable(monotonicMilliseconds() + 5000));
}

TEST(HidrawDevice, WaitEndsFalseAtTheDeadlineOnTheBackendClock) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  HidrawDevice device(std::make_shared<DeviceFile>(ends[0]));

  const std::uint32_t deadline = monotonicMilliseconds() + 120;
  EXPECT_FALSE(device.waitReadable(deadline));
  EXPECT_TRUE(deadlinePassed(monotonicMilliseconds(), deadline));

  const std::uint8_t input[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(write(ends[1], input, sizeof input), 5);
  EXPECT_TRUE(device.waitReadable(monotonicMilliseconds() + 1000));
  close(ends[1]);
}

}  // namespace
}  // namespace platform::hidraw
