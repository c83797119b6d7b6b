// The writer thread, on a pipe: a full pipe makes write() block the way a hidraw write to a
// device that does not take the report does, and draining the pipe lets it go on.
#include "platform/linux/report_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace platform::hidraw {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::vector<std::uint8_t> report(std::uint8_t fill) {
  std::vector<std::uint8_t> bytes(65, fill);
  bytes[0] = 0;  // report ID
  return bytes;
}

// A pipe whose write end blocks because the pipe is full.
struct FullPipe {
  int readEnd = -1;
  int writeEnd = -1;
  std::size_t filled = 0;

  FullPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    readEnd = ends[0];
    writeEnd = ends[1];
    fcntl(writeEnd, F_SETFL, O_NONBLOCK);
    const std::vector<std::uint8_t> chunk(4096, 0xEE);
    for (ssize_t n; (n = write(writeEnd, chunk.data(), chunk.size())) > 0;) filled += n;
    fcntl(writeEnd, F_SETFL, 0);
  }
  ~FullPipe() {
    if (readEnd >= 0) close(readEnd);
  }

  // Reads until the write end is closed (true) or nothing comes for two seconds (false).
  bool drainToEnd(std::vector<std::uint8_t>* bytes) {
    std::uint8_t buffer[8192];
    for (;;) {
      pollfd entry{readEnd, POLLIN, 0};
      if (poll(&entry, 1, 2000) <= 0) return false;
      const ssize_t n = read(readEnd, buffer, sizeof buffer);
      if (n == 0) return true;
      if (n < 0) return false;
      bytes->insert(bytes->end(), buffer, buffer + n);
    }
  }
};

TEST(ReportWriter, StuckWriteTimesOutAndClosingLeavesItToFinish) {
  FullPipe pipe;
  ASSERT_GT(pipe.filled, 0u);
  auto writer = std::make_unique<ReportWriter>(std::make_shared<DeviceFile>(pipe.writeEnd));
  const std::vector<std::uint8_t> bytes = report(0x5A);
  EXPECT_EQ(writer->start(bytes.data(), bytes.size()), IoStatus::WouldBlock);

  const auto waitStart = Clock::now();
  EXPECT_EQ(writer->wait(waitStart + milliseconds(150)), IoStatus::WouldBlock);
  const auto waited = Clock::now() - waitStart;
  EXPECT_GE(waited, milliseconds(150));
  EXPECT_LT(waited, milliseconds(1000));

  const auto closeStart = Clock::now();
  writer.reset();  // with the write still blocked in the kernel
  EXPECT_LT(Clock::now() - closeStart, milliseconds(200));

  // The thread left behind finishes the write once there is room and then closes the
  // descriptor: the reader gets the report, then the end of the pipe.
  std::vector<std::uint8_t> drained;
  ASSERT_TRUE(pipe.drainToEnd(&drained));
  ASSERT_EQ(drained.size(), pipe.filled + 65);
  EXPECT_EQ(std::vector<std::uint8_t>(drained.end() - 65, drained.end()), bytes);
}

TEST(ReportWriter, ReportsHandedOverWhileOneIsStuckEndWithTheLastOne) {
  FullPipe pipe;
  ASSERT_GT(pipe.filled, 0u);
  auto writer = std::make_unique<ReportWriter>(std::make_shared<DeviceFile>(pipe.writeEnd));
  const std::vector<std::uint8_t> first = report(0x01), second = report(0x02), third = report(0x03);
  // Whichever of them the worker is stuck with, the ones waiting behind it give way to the
  // newest: at most one earlier report goes out, and the last one goes out last.
  ASSERT_EQ(writer->start(first.data(), first.size()), IoStatus::WouldBlock);
  ASSERT_EQ(writer->start(second.data(), second.size()), IoStatus::WouldBlock);
  ASSERT_EQ(writer->start(third.data(), third.size()), IoStatus::WouldBlock);

  std::vector<std::uint8_t> drained;
  bool drainedToEnd = false;
  std::thread reader([&] { drainedToEnd = pipe.drainToEnd(&drained); });
  EXPECT_EQ(writer->wait(Clock::now() + milliseconds(5000)), IoStatus::Done);
  writer.reset();  // idle now: closes the pipe at once
  reader.join();

  ASSERT_TRUE(drainedToEnd);
  ASSERT_GE(drained.size(), pipe.filled + 65);
  const std::size_t written = drained.size() - pipe.filled;
  ASSERT_TRUE(written == 65 || written == 130) << written << " bytes";
  EXPECT_EQ(std::vector<std::uint8_t>(drained.end() - 65, drained.end()), third);
  if (written == 130) {
    const std::vector<std::uint8_t> before(drained.end() - 130, drained.end() - 65);
    EXPECT_TRUE(before == first || before == second);
  }
}

TEST(ReportWriter, RefusesWhatHidrawCannotTake) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[1]);
  auto readOnly = std::make_shared<DeviceFile>(ends[0]);  // write() fails with EBADF
  ReportWriter writer(readOnly);
  const std::vector<std::uint8_t> bytes = report(0x42);
  const std::vector<std::uint8_t> tooLong(ReportWriter::kMaxReportSize + 1, 0);

  EXPECT_EQ(writer.start(bytes.data(), 0), IoStatus::Failed);
  EXPECT_EQ(writer.start(nullptr, 65), IoStatus::Failed);
  EXPECT_EQ(writer.start(tooLong.data(), tooLong.size()), IoStatus::Failed);
  IoStatus status = writer.start(bytes.data(), bytes.size());
  if (status == IoStatus::WouldBlock) status = writer.wait(Clock::now() + milliseconds(1000));
  EXPECT_EQ(status, IoStatus::Failed);

  readOnly->markGone();
  EXPECT_EQ(writer.start(bytes.data(), bytes.size()), IoStatus::Gone);
}

}  // namespace
}  // namespace platform::hidraw
