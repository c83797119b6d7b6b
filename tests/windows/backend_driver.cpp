// Drives the windows backend for the tests through Wine's HID stack: a Windows program that
// reads one command per line on its standard input and answers on its standard output, so
// that a harness on the Linux side, which owns the faked devices, can plug and unplug them
// between and during the commands. The device work is the updater's own code (the walk, the
// ISP exchange, the whole update) over the platform services; only the reporting is this
// program's.
//
//   walk               the SetupAPI walk: "interface VVVV:PPPP" for each HID interface, or
//                      "interface unopened E"; then "walked N"
//   version            opens the boot loader, asks its version: "version VV TEXT" or "failed ..."
//   cancel             a read the boot loader never answers, given up after 300 ms by CancelIo:
//                      "cancel read=E wait=W result=E count=N", then "version ..." as above
//   update             the whole update: "update ok START SIZE HASH CAPTION" (the image's
//                      place, size and FNV-1a hash, the caption the window would show) or
//                      "update failed status=S error=E step=STEP"
//   judge              the verdict on the last update from what is attached now, as the
//                      window decides it after the run (judgeRun): "verdict CODE LOADERPORT"
//                      ("-" for a port that cannot be told), "verdict none" before any update
//   ports              each HID interface as interfaceAccess() tells it: "port VVVV:PPPP A D"
//                      with A its port there and D what devicePort() says for its path ("-"
//                      for none); then "ported N"
//   claim              opens and claims the boot loader as a connection does, and holds it
//                      until "release": "claimed", "failed claimed elsewhere" or "failed no boot
//                      loader"
//   release            closes the claimed handle: "released 1" ("released 0": none was held)
//   records            the sizes the SetupAPI calls take for the records, on the first HID
//                      interface: "interface SIZE E" and "detail SIZE E" for each size tried
//                      (E is the error, 0 when taken), "detail short E" for a detail buffer one
//                      byte short, "detail of interface SIZE E" for a detail call on an
//                      interface record of another size; then "records REQUIRED PATH"
//   watch N MS         registers for device changes (once) and reports up to N of them within
//                      MS milliseconds: "arrival interface", "removal interface", "removal other";
//                      then "watched K"
//   unwatch            ends the registration: "unwatched 1"
//   live               "live HANDLES EVENTS SETS REGISTRATIONS"
//   quit               ends the program
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "hid/report_exchange.h"
#include "isp/isp_commands.h"
#include "isp/isp_packet.h"
#include "platform/platform.h"
#include "platform/platform_diagnostics.h"
#include "update/connect_sequence.h"
#include "update/programming_run.h"
#include "update/run_verdict.h"
#include "update/update_run.h"

namespace {

class QuietView : public UpdateView {
 public:
  void setProgress(int position) override { position_ = position; }
  int progress() const override { return position_; }
  void setCaption(const std::string& text) override { caption = text; }
  void processPendingMessages() override {}
  std::string caption;

 private:
  int position_ = 0;
};

void say(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
void say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  std::fputc('\n', stdout);
  std::fflush(stdout);  // the harness waits for each line
}

GUID hidGuid() {
  GUID guid{};
  HidD_GetHidGuid(&guid);
  return guid;
}

// The walk as the updater makes it, with the records of 32-bit Windows.
void walk() {
  const GUID guid = hidGuid();
  int count = 0;
  for (DWORD index = 0; index < 255; ++index) {
    HDEVINFO set =
        SetupDiGetClassDevsA(&guid, nullptr, HWND{}, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_DEVINFO_VALUE) {
      say("walk error: no set (error %u)", GetLastError());
      return;
    }
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = kDeviceInterfaceDataSize;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) {
      const DWORD error = GetLastError();
      SetupDiDestroyDeviceInfoList(set);
      if (error != ERROR_NO_MORE_ITEMS) say("walk error: member %u (error %u)", index, error);
      break;
    }
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
    std::string storage(required, '\0');
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = kDeviceInterfaceDetailHeaderSize;
    if (required == 0 ||
        !SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr)) {
      say("walk error: no detail for member %u (error %u)", index, GetLastError());
      SetupDiDestroyDeviceInfoList(set);
      break;
    }
    ++count;
    HANDLE device = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, HANDLE{});
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (device == INVALID_HANDLE_VALUE) {
      say("interface unopened %u", GetLastError());
    } else if (!HidD_GetAttributes(device, &attributes)) {
      say("interface unopened attributes %u", GetLastError());
    } else {
      say("interface %04x:%04x", attributes.VendorID, attributes.ProductID);
    }
    if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
    SetupDiDestroyDeviceInfoList(set);
  }
  say("walked %d", count);
}

bool openLoader() {
  resetUpdaterState();
  initExchange();
  state.deviceHandle = openHidDevice(kLoaderVendorId, kLoaderProductId);
  if (state.deviceHandle == HANDLE{}) {
    CloseEventHandle(state.writeEvent);
    CloseEventHandle(state.readEvent);
    say("failed no boot loader");
    return false;
  }
  state.packetNumber = 1;
  return true;
}

void closeLoader() {
  disconnect();
  CloseEventHandle(state.writeEvent);
  CloseEventHandle(state.readEvent);
}

void askVersion() {
  state.currentCommand = isp::kCmdGetVersion;
  if (!sendCommand(isp::kCmdGetVersion)) {
    say("failed status=%d error=%u", state.readStatus, GetLastError());
    return;
  }
  std::string identification;
  for (std::size_t i = 1; i <= 12; ++i)
    identification += static_cast<char>(isp::replyByte(isp::kPacketPayload + i));
  say("version %02x %s", isp::replyByte(isp::kPacketPayload), identification.c_str());
}

void version() {
  if (!openLoader()) return;
  askVersion();
  closeLoader();
}

// A read with nothing to come: it stays pending, the wait for it times out, and CancelIo ends
// it at once so that its buffer and record may be used for the next exchange.
void cancel() {
  if (!openLoader()) return;
  ResetEvent(state.readEvent);
  const BOOL read =
      ReadFile(state.deviceHandle, state.rxReport.data(), 65, nullptr, &state.readOverlapped);
  const DWORD readError = read ? ERROR_SUCCESS : GetLastError();
  const DWORD wait = WaitForSingleObject(state.readEvent, 300);
  CancelIo(state.deviceHandle);
  DWORD count = 0xFFFF;
  const BOOL result = GetOverlappedResult(state.deviceHandle, &state.readOverlapped, &count, FALSE);
  say("cancel read=%u wait=%s result=%u count=%u", readError,
      wait == WAIT_TIMEOUT ? "timeout" : "other", result ? ERROR_SUCCESS : GetLastError(), count);
  askVersion();
  closeLoader();
}

std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
  return hash;
}

// The last update's result, for judge.
std::optional<UpdateResult> lastUpdate;

void update() {
  if (!openLoader()) return;
  QuietView view;
  // As the Update click runs it: the run opens (and claims) the boot loader again itself.
  const UpdateResult result = runUpdate(view);
  lastUpdate = result;
  // The result is told once the connection has ended ("run APROM" has gone out), so that the
  // harness finds the chip as the update left it.
  const std::int32_t status = state.readStatus;
  const DWORD error = GetLastError();
  closeLoader();
  if (result.updateOk) {
    say("update ok %u %u %016llx %s", state.imageInfo.startAddress, state.imageInfo.size,
        static_cast<unsigned long long>(fnv1a(state.apromImage.data(), state.imageInfo.size)),
        view.caption.c_str());
  } else {
    say("update failed status=%d error=%u step=%s", status, error,
        updateStepCode(result.failedStep));
  }
}

const char* portOrDash(const std::string& port) {
  return port.empty() ? "-" : port.c_str();
}

void judge() {
  if (!lastUpdate) {
    say("verdict none");
    return;
  }
  const RunVerdict verdict =
      judgeRun(lastUpdate->updateOk, lastUpdate->target, platform::interfaceAccess());
  say("verdict %s %s", runVerdictCode(verdict), portOrDash(lastUpdate->target.loaderPort));
}

void ports() {
  const std::vector<platform::InterfaceAccess> attached = platform::interfaceAccess();
  for (const platform::InterfaceAccess& entry : attached)
    say("port %04x:%04x %s %s", entry.vendorId, entry.productId, portOrDash(entry.port),
        portOrDash(platform::devicePort(entry.path)));
  say("ported %u", static_cast<unsigned>(attached.size()));
}

// The claim the harness holds for as long as it likes: another driver process meanwhile finds
// the boot loader claimed elsewhere.
HANDLE claimed{};

void claim() {
  if (claimed != HANDLE{}) {
    say("failed a claim is held already");
    return;
  }
  bool claimedElsewhere = false;
  claimed = openClaimedHidDevice(kLoaderVendorId, kLoaderProductId, &claimedElsewhere);
  if (claimed != HANDLE{})
    say("claimed");
  else
    say(claimedElsewhere ? "failed claimed elsewhere" : "failed no boot loader");
}

void release() {
  const BOOL closed = claimed != HANDLE{} && CloseHandle(claimed);
  claimed = HANDLE{};
  say("released %d", closed);
}

DWORD outcome(BOOL taken) {
  return taken ? ERROR_SUCCESS : GetLastError();
}

// What the SetupAPI calls say to the records of 64-bit Windows (the interface record 32 bytes,
// the detail header 8) and to those of 32-bit Windows (28 and 5), which this 64-bit program
// takes. Every other size is the shared rules' business (tests/platform/common/call_rules_test).
void records() {
  const GUID guid = hidGuid();
  HDEVINFO set =
      SetupDiGetClassDevsA(&guid, nullptr, HWND{}, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_DEVINFO_VALUE) {
    say("records error: no set (error %u)", GetLastError());
    return;
  }
  SP_DEVICE_INTERFACE_DATA data{};
  for (const DWORD size : {32u, kDeviceInterfaceDataSize}) {
    data.cbSize = size;
    say("interface %u %u", size,
        outcome(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data)));
  }
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
  if (required <= kDeviceInterfaceDetailHeaderSize) {
    say("records error: detail size %u (error %u)", required, GetLastError());
    SetupDiDestroyDeviceInfoList(set);
    return;
  }
  std::string storage(required, '\0');
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
  detail->cbSize = kDeviceInterfaceDetailHeaderSize;
  say("detail short %u", outcome(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required - 1,
                                                                  nullptr, nullptr)));
  for (const DWORD size : {8u, kDeviceInterfaceDetailHeaderSize}) {
    detail->cbSize = size;
    say("detail %u %u", size,
        outcome(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr)));
  }
  const std::string path = detail->DevicePath;
  for (const DWORD size : {32u}) {
    SP_DEVICE_INTERFACE_DATA other = data;
    other.cbSize = size;
    detail->cbSize = kDeviceInterfaceDetailHeaderSize;
    say("detail of interface %u %u", size,
        outcome(SetupDiGetDeviceInterfaceDetailA(set, &other, detail, required, nullptr, nullptr)));
  }
  SetupDiDestroyDeviceInfoList(set);
  say("records %u %s", required, path.c_str());
}

HDEVNOTIFY registration{};

void watch(int wanted, DWORD milliseconds) {
  if (registration == HDEVNOTIFY{}) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = kDeviceInterfaceBroadcastSize;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = hidGuid();
    registration = RegisterDeviceNotificationA(HWND{0x5150}, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (registration == HDEVNOTIFY{}) {
      say("failed register error=%u", GetLastError());
      return;
    }
  }
  say("watching");
  const DWORD start = GetTickCount();
  int seen = 0;
  while (seen < wanted && GetTickCount() - start < milliseconds) {
    DeviceChangeMessage message{};
    if (!PeekDeviceChangeMessage(&message)) {
      Sleep(5);
      continue;
    }
    ++seen;
    const bool forUs = message.recipient == HWND{0x5150} && message.message == WM_DEVICECHANGE;
    const bool hidInterface = message.broadcast.dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
                              message.broadcast.dbcc_classguid == hidGuid();
    say("%s%s %s", forUs ? "" : "misaddressed ",
        message.event == DBT_DEVICEARRIVAL ? "arrival" : "removal",
        hidInterface ? "interface" : "other");
  }
  say("watched %d", seen);
}

}  // namespace

int main() {
  char line[256];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    char command[32] = {};
    int number = 0;
    unsigned milliseconds = 0;
    if (std::sscanf(line, "%31s %d %u", command, &number, &milliseconds) < 1) continue;
    const std::string name = command;
    if (name == "walk") {
      walk();
    } else if (name == "version") {
      version();
    } else if (name == "cancel") {
      cancel();
    } else if (name == "update") {
      update();
    } else if (name == "judge") {
      judge();
    } else if (name == "ports") {
      ports();
    } else if (name == "claim") {
      claim();
    } else if (name == "release") {
      release();
    } else if (name == "records") {
      records();
    } else if (name == "watch") {
      watch(number, milliseconds);
    } else if (name == "unwatch") {
      const BOOL ended = UnregisterDeviceNotification(registration);
      registration = HDEVNOTIFY{};
      say("unwatched %d", ended);
    } else if (name == "live") {
      const platform::LiveObjects live = platform::liveObjects();
      say("live %d %d %d %d", live.deviceHandles, live.events, live.deviceInfoSets,
          live.registrations);
    } else if (name == "quit") {
      break;
    } else {
      say("unknown command %s", command);
    }
  }
  if (registration != HDEVNOTIFY{}) UnregisterDeviceNotification(registration);
  return 0;
}
