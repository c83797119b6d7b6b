// Reports to and from a faked hidraw node through the platform services, as the updater
// exchanges them: one report per read, waits with deadlines, a write the device does not
// take, and a device that goes away in the middle; and the test bed's repeat of a reply for
// programs under Wine.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "backend_fixture.h"

namespace linux_backend_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One write checks both directions: the responder records the report as it arrives and supplies
// the inverted reply that the read then fetches.
TEST_F(LinuxBackend, WriteReachesTheDeviceWholeAndItsReplyComesBack) {
  InvertingDevice device;
  HANDLE handle = open(plug(kLoaderVendor, kLoaderProduct, device.responder()));
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);

  const std::vector<std::uint8_t> report = outputReport(0x30);
  ASSERT_EQ(write(handle, report), TRUE);
  // An ASSERT, because the next line indexes the first report and must not run on an empty list.
  ASSERT_EQ(device.reports().size(), 1u);
  EXPECT_EQ(device.reports()[0], report);  // 65 bytes, report ID 0 first

  std::uint8_t reply[65];
  // Filled with a value other than zero, so that the zero found in the first byte must have been
  // put there by the read.
  std::memset(reply, 0xCC, sizeof reply);
  DWORD count = 0;
  ASSERT_TRUE(read(handle, reply, 1000, &count)) << "error " << GetLastError();
  // The 64 bytes of the reply plus the report ID in front of them.
  EXPECT_EQ(count, 65u);
  EXPECT_EQ(reply[0], 0);  // the report ID the kernel leaves out
  EXPECT_EQ(std::vector<std::uint8_t>(reply + 1, reply + 65), InvertingDevice::replyTo(report));
}

TEST_F(LinuxBackend, EachReadTakesOneReport) {
  InvertingDevice device;
  HANDLE handle = open(plug(kLoaderVendor, kLoaderProduct, device.responder()));
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // Two different reports give two different replies, so a swapped or repeated one shows up in the
  // comparison below.
  const std::vector<std::uint8_t> first = outputReport(1), second = outputReport(2);
  ASSERT_EQ(write(handle, first), TRUE);
  ASSERT_EQ(write(handle, second), TRUE);  // two replies are waiting now

  // Replies are expected in the order of the writes. A count of 65 with both waiting shows that a
  // read neither joins them into 130 bytes nor drops the second.
  for (const auto* report : {&first, &second}) {
    std::uint8_t reply[65] = {};
    DWORD count = 0;
    ASSERT_TRUE(read(handle, reply, 1000, &count));
    EXPECT_EQ(count, 65u);
    EXPECT_EQ(std::vector<std::uint8_t>(reply + 1, reply + 65), InvertingDevice::replyTo(*report));
  }
  std::uint8_t reply[65] = {};
  DWORD count = 0;
  EXPECT_FALSE(read(handle, reply, 100, &count));  // nothing left
}

TEST_F(LinuxBackend, WaitOnTheReadEndsWhenTheReportArrives) {
  // No responder is given here, so the only input is what the thread below sends.
  const std::string node = plug(kLoaderVendor, kLoaderProduct);
  HANDLE handle = open(node);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  std::uint8_t buffer[65] = {};
  // FALSE with ERROR_IO_PENDING means the read has started, not that it failed. The buffer has to
  // stay in place until the read completes, as the report is delivered into it.
  ASSERT_EQ(ReadFile(handle, buffer, 65, nullptr, &readOverlapped), FALSE);
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);

  const std::vector<std::uint8_t> input(64, 0x77);
  // A second thread sends the input because this one is blocked in the wait. The pause gives the
  // wait time to begin first.
  std::thread device([&] {
    std::this_thread::sleep_for(milliseconds(100));
    bed.sendInput(node, input);
  });
  // The clock starts after the thread does, so part of its 100 ms may already be gone; hence the
  // lower bound of 90 below. The upper bound of 1000, far under the 3000 allowed, shows that the
  // report ended the wait.
  const auto start = Clock::now();
  const DWORD result = WaitForSingleObject(readOverlapped.hEvent, 3000);
  const auto waited = Clock::now() - start;
  // Joined before the ASSERT further down: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the process.
  device.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_GE(waited, milliseconds(90));
  EXPECT_LT(waited, milliseconds(1000));
  DWORD count = 0;
  ASSERT_EQ(GetOverlappedResult(handle, &readOverlapped, &count, FALSE), TRUE);
  EXPECT_EQ(count, 65u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer + 1, buffer + 65), input);
}

TEST_F(LinuxBackend, WaitOnTheReadTimesOutWhenNothingComes) {
  HANDLE handle = open(plug(kLoaderVendor, kLoaderProduct));
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  std::uint8_t buffer[65] = {};
  ASSERT_EQ(ReadFile(handle, buffer, 65, nullptr, &readOverlapped), FALSE);
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  const auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(readOverlapped.hEvent, 200), WAIT_TIMEOUT);
  const auto waited = Clock::now() - start;
  // For example, a wait begun at 10.7 ms counts from tick 10 and ends at tick 210, only 199.3 ms
  // later.
  EXPECT_GE(waited, milliseconds(199));  // deadlines are whole ticks of the millisecond clock
  EXPECT_LT(waited, milliseconds(1000));
  // Running out of time ends the wait, not the read: the transfer is still in progress, and asking
  // for its result without blocking says so.
  EXPECT_EQ(GetOverlappedResult(handle, &readOverlapped, nullptr, FALSE), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
}

// ---- A write the device does not take ----------------------------------------------------

TEST_F(LinuxBackend, StuckWriteTimesOutAfterOneSecondAndClosingDoesNotWait) {
  InvertingDevice device;
  const std::string node = plug(kLoaderVendor, kLoaderProduct, device.responder());
  HANDLE handle = open(node);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // Stalled before the write is issued, so that WriteFile has to leave it pending instead of
  // completing it at once.
  bed.stallWrites(node, true);

  const std::vector<std::uint8_t> report = outputReport(9);
  ASSERT_EQ(WriteFile(handle, report.data(), 65, nullptr, &writeOverlapped), FALSE);
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  const auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(writeOverlapped.hEvent, 1000), WAIT_TIMEOUT);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, milliseconds(999));  // deadlines are whole ticks of the millisecond clock
  EXPECT_LT(waited, milliseconds(1500));

  // The write is still stuck at this point. A close that waited for it would hang until the stall
  // is lifted, which happens only further down, so the 200 ms limit catches that.
  const auto closeStart = Clock::now();
  close(handle);
  EXPECT_LT(Clock::now() - closeStart, milliseconds(200));

  // The device takes the report in the end; the thread left behind finishes with it.
  bed.stallWrites(node, false);
  // Exactly one: closing the handle neither loses the report already handed over nor sends it
  // twice. Nothing waits here, so the report must have arrived by the time the stall is lifted.
  EXPECT_EQ(device.reports().size(), 1u);
}

TEST_F(LinuxBackend, WriteTakenLateCompletesTheWait) {
  InvertingDevice device;
  const std::string node = plug(kLoaderVendor, kLoaderProduct, device.responder());
  HANDLE handle = open(node);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  bed.stallWrites(node, true);

  const std::vector<std::uint8_t> report = outputReport(10);
  ASSERT_EQ(WriteFile(handle, report.data(), 65, nullptr, &writeOverlapped), FALSE);
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  // Lifts the stall about 100 ms into the wait of 1000, from another thread because this one is
  // blocked.
  std::thread release([&] {
    std::this_thread::sleep_for(milliseconds(100));
    bed.stallWrites(node, false);
  });
  const auto start = Clock::now();
  const DWORD result = WaitForSingleObject(writeOverlapped.hEvent, 1000);
  const auto waited = Clock::now() - start;
  release.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  // Below the limit of 1000, so the wait ended because the write completed and not near its
  // deadline.
  EXPECT_LT(waited, milliseconds(900));
  DWORD count = 0;
  EXPECT_EQ(GetOverlappedResult(handle, &writeOverlapped, &count, FALSE), TRUE);
  EXPECT_EQ(count, 65u);
  ASSERT_EQ(device.reports().size(), 1u);
  EXPECT_EQ(device.reports()[0], report);
}

// ---- The test bed's repeats for programs under Wine ---------------------------------------

// A reply that was read and followed by silence comes once more (Testbed::repeatReadInputAfter);
// a write after the read keeps it back.
class RepeatedInput : public LinuxBackend {
 protected:
  // The delay goes back to zero first, so that no repeat reaches a test that counts on silence
  // after its last read, such as EachReadTakesOneReport. The base class must be called by hand,
  // since this override replaces its TearDown.
  void TearDown() override {
    bed.repeatReadInputAfter(milliseconds(0));
    LinuxBackend::TearDown();
  }
};

TEST_F(RepeatedInput, AReplyReadAndFollowedBySilenceComesOnceMore) {
  bed.repeatReadInputAfter(milliseconds(200));
  InvertingDevice device;
  HANDLE handle = open(plug(kLoaderVendor, kLoaderProduct, device.responder()));
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const std::vector<std::uint8_t> report = outputReport(5);
  ASSERT_EQ(write(handle, report), TRUE);
  // There is one write and two reads. The first read takes the reply and starts the 200 ms of
  // silence; with no further write, the second can only receive the repeat.
  for (const char* which : {"the reply", "its repeat"}) {
    std::uint8_t reply[65] = {};
    DWORD count = 0;
    ASSERT_TRUE(read(handle, reply, 3000, &count)) << which;
    EXPECT_EQ(std::vector<std::uint8_t>(reply + 1, reply + 65), InvertingDevice::replyTo(report))
        << which;
  }
  std::uint8_t reply[65] = {};
  DWORD count = 0;
  // Five times the delay, long enough for a second repeat to show itself.
  EXPECT_FALSE(read(handle, reply, 1000, &count)) << "the repeat came again";
}

TEST_F(RepeatedInput, AWriteAfterTheReadKeepsTheRepeatBack) {
  // A longer delay than in the test above, so that the second write comes well before the repeat
  // is due.
  bed.repeatReadInputAfter(milliseconds(1000));
  // Answers the first report only, as the boot loader answers no "run APROM".
  const std::vector<std::uint8_t> first = outputReport(1), answer(64, 0x5A);
  HANDLE handle =
      open(plug(kLoaderVendor, kLoaderProduct,
                [first, answer](const std::uint8_t* report, std::size_t length) {
                  // The length is compared first, so that std::equal does not read past the end of
                  // a shorter report. An empty vector stands for no answer.
                  return length == first.size() && std::equal(first.begin(), first.end(), report)
                             ? answer
                             : std::vector<std::uint8_t>{};
                }));
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ASSERT_EQ(write(handle, first), TRUE);
  std::uint8_t reply[65] = {};
  DWORD count = 0;
  ASSERT_TRUE(read(handle, reply, 3000, &count));
  // This report gets no answer, so anything the next read received would have to be the repeat.
  ASSERT_EQ(write(handle, outputReport(2)), TRUE);
  // Waits 2500 ms, well past the 1000 after which the repeat would have come.
  EXPECT_FALSE(read(handle, reply, 2500, &count)) << "the reply came again after a write";
}

// ---- A device that goes away -------------------------------------------------------------

enum class TransferAtRemoval { None, ReadWaiting, WriteStuck };

// LinuxBackend is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second testing::Test base.
class LinuxBackendRemoval : public LinuxBackend,
                            public testing::WithParamInterface<TransferAtRemoval> {};

TEST_P(LinuxBackendRemoval, TransfersFailWithDeviceNotConnected) {
  const std::string node = plug(kLoaderVendor, kLoaderProduct);
  HANDLE handle = open(node);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  std::uint8_t buffer[65] = {};
  const std::vector<std::uint8_t> report = outputReport(3);

  // Stays null when nothing is in progress, and the check of the interrupted transfer is then
  // skipped.
  OVERLAPPED* outstanding = nullptr;
  if (GetParam() == TransferAtRemoval::ReadWaiting) {
    ASSERT_EQ(ReadFile(handle, buffer, 65, nullptr, &readOverlapped), FALSE);
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    outstanding = &readOverlapped;
  } else if (GetParam() == TransferAtRemoval::WriteStuck) {
    bed.stallWrites(node, true);
    ASSERT_EQ(WriteFile(handle, report.data(), 65, nullptr, &writeOverlapped), FALSE);
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    outstanding = &writeOverlapped;
  }

  unplug(node);

  if (outstanding != nullptr) {
    // The transfer in progress ends at once, with the error.
    const auto start = Clock::now();
    // The event is signalled for a failed transfer as well: WAIT_OBJECT_0 says only that it is
    // over, and GetOverlappedResult tells how it ended.
    EXPECT_EQ(WaitForSingleObject(outstanding->hEvent, 3000), WAIT_OBJECT_0);
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    EXPECT_EQ(GetOverlappedResult(handle, outstanding, nullptr, FALSE), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  }
  // And every later one fails the same way, write and read.
  EXPECT_EQ(write(handle, report), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  // FALSE alone would also fit a read that is merely pending; the error code on the next line
  // tells the two apart.
  EXPECT_EQ(ReadFile(handle, buffer, 65, nullptr, &readOverlapped), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(Transfers, LinuxBackendRemoval,
                         testing::Values(TransferAtRemoval::None, TransferAtRemoval::ReadWaiting,
                                         TransferAtRemoval::WriteStuck),
                         [](const testing::TestParamInfo<TransferAtRemoval>& info) {
                           // The names become the last part of the test's name, as in
                           // Transfers/LinuxBackendRemoval.TransfersFailWithDeviceNotConnected/WriteStuck.
                           // They must be unique and free of spaces; None takes the default
                           // branch.
                           switch (info.param) {
                             case TransferAtRemoval::ReadWaiting:
                               return "ReadWaiting";
                             case TransferAtRemoval::WriteStuck:
                               return "WriteStuck";
                             default:
                               return "NothingInProgress";
                           }
                         });

}  // namespace
}  // namespace linux_backend_test
