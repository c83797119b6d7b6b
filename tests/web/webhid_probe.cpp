// The webhid backend's test program, run in a page (probe.html?do=COMMAND) by the Chromium
// tests (tests/web/chromium_test.cpp): one command per page, its result as JSON in
// globalThis.probeResult. The logic layers run as in the window, over the webhid backend.
//
//   walk     the SetupAPI walk: each interface's path and IDs, opened as the updater opens it
//   update   a whole update (runUpdate) of the first boot loader
//   timeout  a read that gets no reply, then an exchange with the boot loader
//   hold     claims the boot loader and keeps it (the page stays open)
//   claim    tries to claim the boot loader
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "core/updater_state.h"
#include "hid/hid_device.h"
#include "hid/report_exchange.h"
#include "isp/isp_commands.h"
#include "platform/platform.h"
#include "update/update_run.h"

// clang-format off
EM_JS(void, probe_report, (const char* json), { globalThis.probeResult = UTF8ToString(json); });
EM_JS(void, probe_progress, (int position), { globalThis.probeProgress = position; });
EM_JS(double, probe_now, (), { return performance.now(); });
// When the last device left (performance.now()), or -1 when none has.
EM_JS(double, probe_last_removal, (), {
  const at = Module['webhid'].lastRemovalAt;
  return Number.isNaN(at) ? -1 : at;
});
EM_ASYNC_JS(void, probe_wait_for_ever, (), { await new Promise(() => {}); });
// clang-format on

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Lets nothing through but keeps the page's events flowing: the waits themselves await.
struct ProbeView : UpdateView {
  int position = 0;
  void setProgress(int value) override {
    position = value;
    probe_progress(value);
  }
  int progress() const override { return position; }
  void setCaption(const std::string&) override {}
  void processPendingMessages() override {}
};

std::string walk() {
  GUID hidGuid;
  HidD_GetHidGuid(&hidGuid);
  std::string list = "[";
  for (DWORD index = 0; index < 255; ++index) {
    HDEVINFO set =
        SetupDiGetClassDevsA(&hidGuid, nullptr, HWND{}, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = kDeviceInterfaceDataSize;
    const bool found = SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &data) != FALSE;
    std::string path;
    if (found) {
      DWORD required = 0;
      SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
      std::string storage(required, '\0');
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
      detail->cbSize = kDeviceInterfaceDetailHeaderSize;
      if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr))
        path = detail->DevicePath;
    }
    SetupDiDestroyDeviceInfoList(set);
    if (!found) break;
    HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, HANDLE{});
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    const bool opened = handle != INVALID_HANDLE_VALUE;
    if (opened) {
      HidD_GetAttributes(handle, &attributes);
      CloseHandle(handle);
    }
    char entry[160];
    std::snprintf(entry, sizeof entry, "%s{\"path\":%s,\"opened\":%s,\"vendor\":%u,\"product\":%u}",
                  index == 0 ? "" : ",", quoted(path).c_str(), opened ? "true" : "false",
                  attributes.VendorID, attributes.ProductID);
    list += entry;
  }
  return "{\"interfaces\":" + list + "]}";
}

std::string update() {
  ProbeView view;
  const UpdateResult result = runUpdate(view);
  const double removal = probe_last_removal();
  const double sinceRemoval = removal < 0 ? -1 : probe_now() - removal;
  // The image the run sent, for a comparison with the chip's flash (FNV-1a over its bytes).
  std::uint32_t digest = 2166136261u;
  for (std::uint32_t i = 0; i < state.imageInfo.size && i < state.apromImage.size(); ++i)
    digest = (digest ^ state.apromImage[i]) * 16777619u;
  char text[320];
  std::snprintf(text, sizeof text,
                "{\"ok\":%s,\"step\":\"%s\",\"bytes\":%u,\"progress\":%d,"
                "\"endedAfterRemovalMs\":%.1f,\"imageStart\":%u,\"imageSize\":%u,"
                "\"imageDigest\":%u}",
                result.updateOk ? "true" : "false", updateStepCode(result.failedStep),
                result.bytesAcknowledged, view.position, sinceRemoval, state.imageInfo.startAddress,
                state.imageInfo.size, digest);
  return text;
}

std::string timeout() {
  bool claimedElsewhere = false;
  HANDLE handle = openClaimedHidDevice(kLoaderVendorId, kLoaderProductId, &claimedElsewhere);
  if (handle == HANDLE{}) return "{\"opened\":false}";
  // A read with nothing asked: no reply comes.
  std::uint8_t buffer[65] = {};
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const BOOL immediate = ReadFile(handle, buffer, sizeof buffer, nullptr, &overlapped);
  const DWORD readError = GetLastError();
  const double start = probe_now();
  const DWORD waited = WaitForSingleObject(overlapped.hEvent, 300);
  const double elapsed = probe_now() - start;
  CancelIo(handle);
  CloseEventHandle(overlapped.hEvent);
  // Then an exchange as the updater makes them: its reply must be the one it gets.
  state.deviceHandle = handle;
  const bool synced = syncPacketNumber();
  const std::int32_t readStatus = state.readStatus;
  state.deviceHandle = HANDLE{};
  CloseHandle(handle);
  char text[224];
  std::snprintf(text, sizeof text,
                "{\"opened\":true,\"readPending\":%s,\"timedOut\":%s,\"waitedMs\":%.1f,"
                "\"nextExchangeOk\":%s,\"readStatus\":%d}",
                !immediate && readError == ERROR_IO_PENDING ? "true" : "false",
                waited == WAIT_TIMEOUT ? "true" : "false", elapsed, synced ? "true" : "false",
                readStatus);
  return text;
}

std::string claim(bool hold) {
  bool claimedElsewhere = false;
  HANDLE handle = openClaimedHidDevice(kLoaderVendorId, kLoaderProductId, &claimedElsewhere);
  char text[96];
  std::snprintf(text, sizeof text, "{\"opened\":%s,\"claimedElsewhere\":%s}",
                handle != HANDLE{} ? "true" : "false", claimedElsewhere ? "true" : "false");
  if (hold && handle != HANDLE{}) {
    probe_report(text);
    probe_wait_for_ever();  // the claim ends with the page
  }
  if (handle != HANDLE{}) CloseHandle(handle);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  initExchange();
  std::string result;
  if (command == "walk")
    result = walk();
  else if (command == "update")
    result = update();
  else if (command == "timeout")
    result = timeout();
  else if (command == "hold")
    result = claim(/*hold=*/true);
  else if (command == "claim")
    result = claim(/*hold=*/false);
  else
    result = "{\"error\":" + quoted("unknown command " + command) + "}";
  probe_report(result.c_str());
  return 0;
}
