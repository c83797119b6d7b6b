// The contracts of the platform services that the updater relies on, on the emulated bus:
// record sizes, overlapped transfers, events, and device-change messages.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/emulated/emulated_bus.h"
#include "platform/platform.h"
#include "platform/platform_diagnostics.h"
#include "support/scripted_device.h"

namespace {

using testing_support::ScriptedAnswer;
using testing_support::ScriptedDevice;

// Exercises Windows-style calls for device enumeration, opening, locking, overlapped transfers,
// events and device notifications against a single emulated bus. A test attaches scripted devices
// to that bus, drives the calls, and judges them by return value, by GetLastError and in places by
// the platform's own counters. GetLastError has to be read straight after the failing call,
// because a later call may replace it. The bus is one instance shared by the tests, so the fixture
// resets it on both sides of each test. The parameterised write cases at the end reuse this
// fixture.
class PlatformServices : public ::testing::Test {
 protected:
  void SetUp() override { bus().reset(); }
  void TearDown() override { bus().reset(); }
  static emulated::Bus& bus() { return emulated::Bus::instance(); }

  static GUID hidGuid() {
    GUID guid{};
    HidD_GetHidGuid(&guid);
    return guid;
  }
  // The caller owns the returned set and releases it with SetupDiDestroyDeviceInfoList. Both flags
  // are needed: DIGCF_PRESENT alone is refused, as a test below checks.
  HDEVINFO hidSet() {
    const GUID guid = hidGuid();
    return SetupDiGetClassDevsA(&guid, nullptr, HWND{}, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  }
};

TEST_F(PlatformServices, InterfaceRecordsMustCarryTheirWindowsSizes) {
  bus().attach(std::make_shared<ScriptedDevice>(0x0416, 0xA316), {"/dev/emulated/x", true});
  const GUID guid = hidGuid();
  HDEVINFO set = hidSet();
  ASSERT_NE(set, INVALID_DEVINFO_VALUE);

  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = 32;  // the 64-bit size is refused: the record is the 32-bit one
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
  data.cbSize = kDeviceInterfaceDataSize;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
  // One device is attached, so index 0 is the whole list. ERROR_NO_MORE_ITEMS at index 1 is what
  // lets an enumeration loop tell the normal end from a failure.
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 1, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);

  DWORD required = 0;
  // The size query: with no buffer the call fails by design, yet still fills in the length to
  // allocate.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Four bytes for cbSize, 15 for the path and one for its terminator make 20.
  EXPECT_EQ(required, 4u + std::strlen("/dev/emulated/x") + 1);
  std::vector<std::uint8_t> storage(required);
  // The record is a view into the byte vector, so it is valid only while storage lives. Its cbSize
  // takes the fixed header size, not the 20 bytes allocated.
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
  detail->cbSize = 8;  // only the 8-bit header size 5 is taken
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr));
  detail->cbSize = kDeviceInterfaceDetailHeaderSize;
  // With 19 bytes the terminator would not fit, so the call must refuse rather than cut the path
  // short.
  EXPECT_FALSE(
      SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required - 1, nullptr, nullptr));
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr));
  EXPECT_STREQ(detail->DevicePath, "/dev/emulated/x");

  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  // A destroyed set is refused both for a second destroy and for enumeration. The live count must
  // then be exactly zero, which also shows that the refused destroy was not counted.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
  EXPECT_EQ(platform::liveObjects().deviceInfoSets, 0);
}

// Shares reading and writing so that several handles can be open on one path, which the claim
// tests depend on. The caller closes the handle.
HANDLE openPath(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, HANDLE{});
}

// The claim belongs to the handle, not to the program: a second handle opened by the same program
// is refused like a stranger's.
TEST_F(PlatformServices, AClaimIsOneHandlesUntilItCloses) {
  bus().attach(std::make_shared<ScriptedDevice>(0x0416, 0xA316), {"/dev/emulated/a", true});
  bus().attach(std::make_shared<ScriptedDevice>(0x0416, 0xA316), {"/dev/emulated/b", true});
  const HANDLE first = openPath("/dev/emulated/a");
  const HANDLE second = openPath("/dev/emulated/a");
  const HANDLE other = openPath("/dev/emulated/b");
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);  // opens stay shared
  ASSERT_NE(other, INVALID_HANDLE_VALUE);

  EXPECT_TRUE(platform::LockDevice(first));
  EXPECT_TRUE(platform::LockDevice(first));  // claiming again is harmless
  EXPECT_FALSE(platform::LockDevice(second));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(platform::LockDevice(other));  // a claim is per path

  // Closing the owner is what releases the claim. The closed handle then fails with
  // ERROR_INVALID_HANDLE, not ERROR_LOCK_VIOLATION, so callers can tell a dead handle from a busy
  // device.
  CloseHandle(first);
  EXPECT_TRUE(platform::LockDevice(second));
  EXPECT_FALSE(platform::LockDevice(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(second);
  CloseHandle(other);
}

TEST_F(PlatformServices, AClaimHeldByAnotherProgramIsRefusedUntilItGoes) {
  bus().attach(std::make_shared<ScriptedDevice>(0x0416, 0xA316), {"/dev/emulated/a", true});
  bus().setLockedElsewhere("/dev/emulated/a", true);
  // Opening succeeds even while another program holds the claim, so a successful open says nothing
  // about ownership; only LockDevice does.
  const HANDLE handle = openPath("/dev/emulated/a");
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(platform::LockDevice(handle));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  bus().setLockedElsewhere("/dev/emulated/a", false);
  EXPECT_TRUE(platform::LockDevice(handle));
  // The other program cannot take back what this one holds.
  bus().setLockedElsewhere("/dev/emulated/a", false);
  const HANDLE second = openPath("/dev/emulated/a");
  EXPECT_FALSE(platform::LockDevice(second));
  CloseHandle(second);
  CloseHandle(handle);
}

TEST_F(PlatformServices, OnlyPresentHidInterfacesAreListed) {
  GUID other = hidGuid();
  // Flipping one bit is enough to make this a class other than HID.
  other.Data1 ^= 1;
  // 0x12 is DIGCF_PRESENT (0x02) with DIGCF_DEVICEINTERFACE (0x10), so the flags are right and
  // only the class is wrong. The next call reverses this: right class, missing flag.
  EXPECT_EQ(SetupDiGetClassDevsA(&other, nullptr, HWND{}, 0x12), INVALID_DEVINFO_VALUE);
  const GUID guid = hidGuid();
  EXPECT_EQ(SetupDiGetClassDevsA(&guid, nullptr, HWND{}, DIGCF_PRESENT), INVALID_DEVINFO_VALUE);
}

TEST_F(PlatformServices, AnOverlappedReadCompletesWhenTheReportArrives) {
  auto device = std::make_shared<ScriptedDevice>(0x0416, 0xA316);
  const int id = bus().attach(device, {"/dev/emulated/x", true});
  HANDLE handle = CreateFileA("/dev/emulated/x", GENERIC_READ | GENERIC_WRITE, 3, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, HANDLE{});
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::uint8_t buffer[65];
  // The fill value makes the later check of byte 0 meaningful: a zero there must have been written
  // by the read.
  std::memset(buffer, 0xEE, sizeof buffer);

  // FALSE with ERROR_IO_PENDING means the read has started. From here the buffer and the
  // OVERLAPPED record must stay alive until it completes or is cancelled.
  EXPECT_FALSE(ReadFile(handle, buffer, 65, nullptr, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  DWORD count = 0;
  // The last argument FALSE polls without waiting, so an unfinished read gives
  // ERROR_IO_INCOMPLETE.
  EXPECT_FALSE(GetOverlappedResult(handle, &overlapped, &count, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

  // The report is due 300 ms ahead and has 64 bytes. The reader gets 65, because the report ID
  // goes in front: payload byte 0 lands in buffer[1] and payload byte 63 in buffer[64].
  bus().sendInput(id, std::vector<std::uint8_t>(64, 0x42), 300);
  const DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 1000), WAIT_OBJECT_0);
  const DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 299u);  // it waited for the report, not a moment longer
  EXPECT_LT(waited, 400u);
  ASSERT_TRUE(GetOverlappedResult(handle, &overlapped, &count, FALSE));
  EXPECT_EQ(count, 65u);
  EXPECT_EQ(buffer[0], 0);  // the report ID of an unnumbered report
  EXPECT_EQ(buffer[64], 0x42);

  // A cancelled read leaves the buffer alone and tells its record so.
  EXPECT_FALSE(ReadFile(handle, buffer, 65, nullptr, &overlapped));
  EXPECT_TRUE(CancelIo(handle));
  EXPECT_FALSE(GetOverlappedResult(handle, &overlapped, &count, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

  EXPECT_TRUE(CloseHandle(handle));
  EXPECT_FALSE(CloseHandle(handle));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseEventHandle(overlapped.hEvent);
}

TEST_F(PlatformServices, AnEventNobodySignalsTimesOutOnTheBusClock) {
  HEVENT event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, HEVENT{});
  const DWORD start = GetTickCount();
  // The wait and GetTickCount must follow the same clock, or the elapsed time checked next would
  // not reach the 20000 ms timeout.
  EXPECT_EQ(WaitForSingleObject(event, 20000), WAIT_TIMEOUT);
  EXPECT_GE(GetTickCount() - start, 20000u);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // manual reset: stays signalled
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseEventHandle(event));
  // A closed event gives WAIT_FAILED, which a caller must not mistake for a timeout and wait on
  // again.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  // Auto-reset and named events are not offered.
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, nullptr), HEVENT{});
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "name"), HEVENT{});
}

TEST_F(PlatformServices, DeviceChangeMessagesReachRegisteredWindows) {
  DeviceChangeMessage message{};
  // Not registered: interface arrivals are not for this window, removals of any kind are.
  bus().attach(std::make_shared<ScriptedDevice>(0x054C, 0x05C4));
  bus().announceOtherRemoval();
  ASSERT_TRUE(PeekDeviceChangeMessage(&message));
  EXPECT_EQ(message.event, DBT_DEVICEREMOVECOMPLETE);
  // An unregistered window can receive a removal that is not about an interface, so the device
  // type has to be checked before the broadcast is read as an interface record.
  EXPECT_NE(message.broadcast.dbcc_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_FALSE(PeekDeviceChangeMessage(&message));

  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = kDeviceInterfaceBroadcastSize;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = hidGuid();
  // The window value is arbitrary; it only has to come back as the recipient of the messages.
  HDEVNOTIFY registration = RegisterDeviceNotificationA(HWND{7}, &filter, 0);
  ASSERT_NE(registration, HDEVNOTIFY{});
  const int id = bus().attach(std::make_shared<ScriptedDevice>(0x0416, 0xA316));
  // Arrival and removal are both waiting before the first message is taken, so the checks below
  // also show that they are delivered in the order they happened.
  bus().detach(id);
  ASSERT_TRUE(PeekDeviceChangeMessage(&message));
  EXPECT_EQ(message.message, WM_DEVICECHANGE);
  EXPECT_EQ(message.event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(message.broadcast.dbcc_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_EQ(message.recipient, HWND{7});
  ASSERT_TRUE(PeekDeviceChangeMessage(&message));
  EXPECT_EQ(message.event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_FALSE(PeekDeviceChangeMessage(&message));

  EXPECT_TRUE(UnregisterDeviceNotification(registration));
  EXPECT_FALSE(UnregisterDeviceNotification(registration));
  EXPECT_EQ(platform::liveObjects().registrations, 0);
  // A filter for another class is refused.
  filter.dbcc_classguid.Data1 ^= 1;
  EXPECT_EQ(RegisterDeviceNotificationA(HWND{7}, &filter, 0), HDEVNOTIFY{});
}

// Windows reads a write's buffer until the write has completed. The bus takes the bytes at
// once, so the common part compares the buffer with them when the write ends, however it ends:
// a caller that changed it meanwhile is counted.
struct OutstandingWriteCase {
  const char* name;
  bool changeBuffer;
  bool cancelAndAwaitFirst;  // CancelIo and GetOverlappedResult(wait) before the change
  // Growth of the platform's counter over the test, not its absolute value.
  int changesCounted;
};
// Lets GoogleTest show the case name in failure output in place of the raw bytes of the struct.
void PrintTo(const OutstandingWriteCase& c, std::ostream* os) {
  *os << c.name;
}

// Combines the bus fixture with WithParamInterface, since TestWithParam would bring in a second
// testing::Test base.
class OutstandingWrite : public PlatformServices,
                         public ::testing::WithParamInterface<OutstandingWriteCase> {};

TEST_P(OutstandingWrite, ItsBufferChangedBeforeItEndedIsCounted) {
  const OutstandingWriteCase& c = GetParam();
  // The script answers every packet with a write that hangs, which keeps the buffer in use for as
  // long as the test wants.
  auto device = std::make_shared<ScriptedDevice>(0x0416, 0xA316, [](const std::uint8_t*) {
    ScriptedAnswer hangs;
    hangs.writeHangs = true;
    return hangs;
  });
  bus().attach(device, {"/dev/emulated/x", true});
  HANDLE handle = CreateFileA("/dev/emulated/x", GENERIC_READ | GENERIC_WRITE, 3, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, HANDLE{});
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::uint8_t report[65] = {0, 0xA1};
  // The counter is read first and compared as a difference, so counts left by earlier tests do not
  // matter.
  const int before = platform::writeBuffersChangedWhilePending();

  EXPECT_FALSE(WriteFile(handle, report, 65, nullptr, &overlapped));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  DWORD count = 0;
  if (c.cancelAndAwaitFirst) {
    EXPECT_TRUE(CancelIo(handle));
    // Passing TRUE waits until the write has really ended; CancelIo only asks for that. After this
    // the buffer belongs to the caller again.
    EXPECT_FALSE(GetOverlappedResult(handle, &overlapped, &count, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  }
  if (c.changeBuffer) report[1] = 0xAB;
  // The next packet, in the same buffer, ends any write still outstanding.
  EXPECT_FALSE(WriteFile(handle, report, 65, nullptr, &overlapped));
  // The second write is also outstanding here, but its buffer has not changed since it began, so
  // it adds nothing to the count.
  EXPECT_TRUE(CloseHandle(handle));
  CloseEventHandle(overlapped.hEvent);

  EXPECT_EQ(platform::writeBuffersChangedWhilePending() - before, c.changesCounted);
}

// In the first case byte 1 goes from 0xA1 to 0xAB while the first write is pending, and the
// mismatch is counted once when that write ends. In the second the same change comes after the
// write has ended, so the count stays 0. The third changes nothing. The names become part of the
// test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutstandingWrite,
    ::testing::Values(OutstandingWriteCase{"ChangedWhileOutstanding", true, false, 1},
                      OutstandingWriteCase{"ChangedOnceCancelledAndAwaited", true, true, 0},
                      OutstandingWriteCase{"LeftAlone", false, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
