// The rules every backend keeps for the caller's records and handles (call_rules.h): the
// sizes SetupAPI takes in the interface and detail records, what the detail call writes,
// CreateFileA's argument check and the handle values. The backends' own tests check that
// their calls go through these; the answers to each size are checked here, once.
#include "platform/common/call_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::createFileArgumentsAccepted;
using platform::detailRequiredSize;
using platform::fillDetailRecord;
using platform::HandleTable;
using platform::handleValueAfter;
using platform::interfaceRecordAccepted;
using platform::kErrorInvalidUserBuffer;
using platform::newHandleValue;
using platform::notificationFilterAccepted;

// Only 32-bit Windows' 28 is taken; 32 is the 64-bit record's size.
TEST(CallRules, InterfaceRecordSizeField) {
  struct Case {
    DWORD size;
    bool accepted;
  };
  // Sizes just below and above 28 (27 and 29) show that the field must match exactly: a check for
  // "at least 28" would let 29, 32 and 0xFFFFFFFF through.
  for (const Case& c : {Case{0, false}, Case{24, false}, Case{27, false}, Case{28, true},
                        Case{29, false}, Case{32, false}, Case{0xFFFFFFFFu, false}}) {
    SP_DEVICE_INTERFACE_DATA record{};
    // The rest of the record stays zero, so the size field alone decides between the cases.
    record.cbSize = c.size;
    EXPECT_EQ(interfaceRecordAccepted(&record), c.accepted) << "size field " << c.size;
  }
  EXPECT_FALSE(interfaceRecordAccepted(nullptr));
}

// The result is a 4-byte size field, one byte per character and the closing NUL. An empty path
// therefore still needs 4 + 0 + 1 = 5 bytes, and the 12 characters of "/dev/hidraw3" need 17.
TEST(CallRules, DetailRequiredSizeIsTheSizeFieldThenThePathAndItsNul) {
  EXPECT_EQ(detailRequiredSize(""), 5u);
  EXPECT_EQ(detailRequiredSize("/dev/hidraw3"), 4u + 12u + 1u);
  // Each escaped backslash is one character of the path, so the literal counts 42 characters and
  // needs 47 bytes.
  EXPECT_EQ(detailRequiredSize("\\\\?\\hid#vid_0416&pid_a316#1&2&0#{4d1e55b2}"), 4u + 42u + 1u);
}

// Each case is one call on a record of `bufferSize` bytes (none for -1) with the size field
// `sizeField`. Guard bytes follow the record: nothing may be written past the required size,
// and nothing at all unless the call succeeds.
TEST(CallRules, DetailRecord) {
  const std::string path = "/dev/emulated/x";
  // The path has 15 characters, so this is 4 + 15 + 1 = 20. The short cases below then pass 19
  // bytes and the roomy one 36.
  const DWORD required = detailRequiredSize(path);
  struct Case {
    const char* what;
    long bufferSize;
    DWORD sizeField;
    DWORD error;
  };
  // Signed like bufferSize, where -1 stands for a null record.
  const long fits = static_cast<long>(required);
  const Case cases[] = {
      {"no record", -1, 5, ERROR_INSUFFICIENT_BUFFER},
      {"empty record", 0, 5, ERROR_INSUFFICIENT_BUFFER},
      {"header only", 5, 5, ERROR_INSUFFICIENT_BUFFER},
      {"one byte short", fits - 1, 5, ERROR_INSUFFICIENT_BUFFER},
      // The buffer's size is looked at before the size field, as Windows does.
      {"short, 64-bit header", fits - 1, 8, ERROR_INSUFFICIENT_BUFFER},
      {"size field 0", fits, 0, kErrorInvalidUserBuffer},
      {"size field 4", fits, 4, kErrorInvalidUserBuffer},
      {"size field 6", fits, 6, kErrorInvalidUserBuffer},
      {"64-bit header", fits, 8, kErrorInvalidUserBuffer},
      {"size field 29", fits, 29, kErrorInvalidUserBuffer},
      {"fits", fits, 5, ERROR_SUCCESS},
      {"larger than needed", fits + 16, 5, ERROR_SUCCESS},
  };
  // Neither the path's ASCII characters nor the NUL has this value, so a stray byte of either
  // shows up against the guard.
  constexpr std::uint8_t kGuard = 0xA5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 32 extra bytes lie beyond the size the call is told. They also give the cases with no
    // record or an empty one real storage, so writing the size field below stays inside the
    // vector.
    const std::size_t allocated = static_cast<std::size_t>(std::max(c.bufferSize, 0L)) + 32;
    std::vector<std::uint8_t> storage(allocated, kGuard);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    std::memcpy(storage.data(), &c.sizeField, sizeof c.sizeField);
    // Taken after the size field is set, so the comparison for a refused call covers that field as
    // well as the guard bytes.
    const std::vector<std::uint8_t> before = storage;

    // Starts at 0, a value no path requires, so finding the required size here proves that the
    // call wrote it.
    DWORD told = 0;
    // -1 becomes a null pointer with size 0, while 0 keeps a real pointer with size 0. Both must
    // get the same answer.
    const DWORD error = fillDetailRecord(path, c.bufferSize < 0 ? nullptr : detail,
                                         static_cast<DWORD>(std::max(c.bufferSize, 0L)), &told);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(told, required);  // told whatever the outcome
    if (c.error == ERROR_SUCCESS) {
      EXPECT_STREQ(detail->DevicePath, path.c_str());
      EXPECT_EQ(detail->cbSize, c.sizeField);
      // The check starts at the required size and not at the buffer's end: in the 36-byte case,
      // bytes 20 to 35 belong to the caller's buffer and must still be left alone.
      for (std::size_t i = required; i < allocated; ++i)
        ASSERT_EQ(storage[i], kGuard) << "written past the required size at " << i;
    } else {
      EXPECT_EQ(storage, before) << "a refused record was written to";
    }
  }
}

// The pointer for the required size is optional, both when the call succeeds and when it is
// refused. The storage here is exactly the required size, with no byte to spare.
TEST(CallRules, DetailRecordWithoutAskingForTheSize) {
  const std::string path = "/dev/hidraw0";
  std::vector<std::uint8_t> storage(detailRequiredSize(path));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
  // The caller must set this before the call: a record that is large enough but has another size
  // field is refused.
  detail->cbSize = kDeviceInterfaceDetailHeaderSize;
  EXPECT_EQ(fillDetailRecord(path, detail, static_cast<DWORD>(storage.size()), nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(detail->DevicePath, path.c_str());
  EXPECT_EQ(fillDetailRecord(path, nullptr, 0, nullptr), ERROR_INSUFFICIENT_BUFFER);
}

TEST(CallRules, CreateFileArguments) {
  // Both bits must be present, but further bits do no harm: the cases add 0x10000 and are still
  // accepted, while either bit alone is refused.
  constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
  struct Case {
    const char* what;
    const char* path;
    DWORD access;
    DWORD disposition;
    bool accepted;
  };
  const Case cases[] = {
      {"read and write an existing path", "/dev/hidraw0", kReadWrite, OPEN_EXISTING, true},
      {"more access than needed", "/dev/hidraw0", kReadWrite | 0x10000u, OPEN_EXISTING, true},
      {"no path", nullptr, kReadWrite, OPEN_EXISTING, false},
      {"read only", "/dev/hidraw0", GENERIC_READ, OPEN_EXISTING, false},
      {"write only", "/dev/hidraw0", GENERIC_WRITE, OPEN_EXISTING, false},
      {"no access (a query-only open)", "/dev/hidraw0", 0, OPEN_EXISTING, false},
      {"create always", "/dev/hidraw0", kReadWrite, 2, false},
      {"open always", "/dev/hidraw0", kReadWrite, 4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(createFileArgumentsAccepted(c.path, c.access, c.disposition), c.accepted) << c.what;
}

TEST(CallRules, NotificationFilter) {
  constexpr GUID kClass = {
      0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
  // Differs from kClass in the last byte alone, so a comparison that stops before the end of the
  // GUID would wrongly accept it.
  constexpr GUID kOtherClass = {
      0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x31}};
  const auto filter = [&](DWORD size, DWORD type, const GUID& guid) {
    DEV_BROADCAST_DEVICEINTERFACE_A record{};
    // The size is just the number the record claims. The object itself stays the same, so the
    // larger and smaller cases test the field and not real storage.
    record.dbcc_size = size;
    record.dbcc_devicetype = type;
    record.dbcc_classguid = guid;
    return record;
  };
  struct Case {
    const char* what;
    DEV_BROADCAST_DEVICEINTERFACE_A record;
    DWORD flags;
    bool accepted;
  };
  // Each refused case changes one thing from the first, accepted one: the size, the kind, the
  // class or the flags. A failure therefore points at the check concerned.
  const Case cases[] = {
      {"the class's interface notices for a window",
       filter(kDeviceInterfaceBroadcastSize, DBT_DEVTYP_DEVICEINTERFACE, kClass),
       DEVICE_NOTIFY_WINDOW_HANDLE, true},
      {"a larger record (room for a name)",
       filter(kDeviceInterfaceBroadcastSize + 8, DBT_DEVTYP_DEVICEINTERFACE, kClass),
       DEVICE_NOTIFY_WINDOW_HANDLE, true},
      {"a record smaller than the broadcast",
       filter(kDeviceInterfaceBroadcastSize - 1, DBT_DEVTYP_DEVICEINTERFACE, kClass),
       DEVICE_NOTIFY_WINDOW_HANDLE, false},
      {"another kind of notice", filter(kDeviceInterfaceBroadcastSize, DBT_DEVTYP_OEM, kClass),
       DEVICE_NOTIFY_WINDOW_HANDLE, false},
      {"another class",
       filter(kDeviceInterfaceBroadcastSize, DBT_DEVTYP_DEVICEINTERFACE, kOtherClass),
       DEVICE_NOTIFY_WINDOW_HANDLE, false},
      {"a service's notices, not a window's",
       filter(kDeviceInterfaceBroadcastSize, DBT_DEVTYP_DEVICEINTERFACE, kClass), 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(notificationFilterAccepted(&c.record, c.flags, kClass), c.accepted) << c.what;
  EXPECT_FALSE(notificationFilterAccepted(nullptr, DEVICE_NOTIFY_WINDOW_HANDLE, kClass));
}

TEST(CallRules, HandleValuesSkipNoneAndInvalid) {
  EXPECT_EQ(handleValueAfter(0x100), 0x101u);
  EXPECT_EQ(handleValueAfter(0xFFFFFFFDu), 0xFFFFFFFEu);
  // After 0xFFFFFFFE the count goes back to 0x100, jumping over 0xFFFFFFFF and 0.
  EXPECT_EQ(handleValueAfter(0xFFFFFFFEu), 0x100u);  // never all-ones, never 0
  const std::uint32_t first = newHandleValue();
  const std::uint32_t second = newHandleValue();
  // Compared through handleValueAfter and not with first + 1, so it holds wherever the counter
  // stands, even at the wrap. It does need that nothing else takes a value between the two calls.
  EXPECT_EQ(second, handleValueAfter(first));
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, 0xFFFFFFFFu);
}

// One counter for all tables, and no value comes back after it is closed: a closed handle,
// or one of another kind, finds nothing.
TEST(CallRules, HandleTables) {
  HandleTable<std::string> files;
  HandleTable<int> events;
  const std::uint32_t file = files.add("first");
  const std::uint32_t event = events.add(7);
  EXPECT_NE(file, event);
  // Must stop the test on failure, because the next line dereferences the result.
  ASSERT_NE(files.find(file), nullptr);
  EXPECT_EQ(*files.find(file), "first");
  EXPECT_EQ(files.find(event), nullptr);
  EXPECT_EQ(events.find(file), nullptr);
  EXPECT_EQ(files.size(), 1);

  EXPECT_TRUE(files.erase(file));
  // A second erase of the same handle reports that there was nothing to remove.
  EXPECT_FALSE(files.erase(file));
  EXPECT_EQ(files.find(file), nullptr);
  EXPECT_EQ(files.size(), 0);
  // Seeded with the closed file's value and the open event's, so an insert below fails if either
  // is handed out again.
  std::set<std::uint32_t> seen{file, event};
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(seen.insert(files.add("again")).second);
  EXPECT_EQ(files.size(), 8);
  // The table is full of newer entries by now, and the old handle must not reach one of them.
  EXPECT_EQ(files.find(file), nullptr);
  EXPECT_EQ(*events.find(event), 7);
}

TEST(CallRules, LastErrorIsKeptUntilSetAgain) {
  SetLastError(ERROR_GEN_FAILURE);
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  // Read twice because reading must not clear the value.
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  SetLastError(kErrorInvalidUserBuffer);
  EXPECT_EQ(GetLastError(), kErrorInvalidUserBuffer);
  // Success is stored like any other value and replaces the earlier error.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

}  // namespace
