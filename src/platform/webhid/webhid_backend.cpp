// The device backend in a browser: WebHID devices that the page may use, behind the same
// services as hidraw on Linux.
//
// The page's half (webhid_pre.js) keeps the device list from navigator.hid's getDevices() and
// its connect and disconnect events, one queue of input reports per open, and the one event
// queue of the module. This half reaches it through EM_JS calls; those that await a Promise
// (an open, a write, a wait for a report, the claim, a pause) are EM_ASYNC_JS and need the
// module built with ASYNCIFY. A wait awaits its report, its device's removal or the end of
// its time, whichever comes first; it never sleeps through a slice.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/device_backend.h"
#include "platform/log.h"

// ---- The page's half ------------------------------------------------------------------------

// "path vendor product" lines into `out`; returns the length the whole list needs.
// clang-format off
EM_JS(int, webhid_list, (char* out, int capacity), {
  const text = Module['webhid'].list();
  stringToUTF8(text, out, capacity);
  return lengthBytesUTF8(text) + 1;
});

EM_JS(int, webhid_listed, (), { return Module['webhid'].listed ? 1 : 0; });
EM_ASYNC_JS(void, webhid_await_list, (), { await Module['webhid'].ready; });

// An open id (> 0), or -1 not there, -2 refused, -3 failed.
EM_ASYNC_JS(int, webhid_open, (const char* path), {
  return await Module['webhid'].open(UTF8ToString(path));
});

EM_JS(void, webhid_close, (int id), { Module['webhid'].close(id); });

// Starts sendReport(reportId, the bytes after it). 0: started, -1: the device is gone.
EM_JS(int, webhid_start_write, (int id, const std::uint8_t* report, int length), {
  const open = Module['webhid'].open_(id);
  if (open === undefined || open.entry.gone) return -1;
  const data = HEAPU8.slice(report + 1, report + length);
  const write = {state: 'pending'};
  open.write = write;
  open.entry.device.sendReport(HEAPU8[report], data).then(
      () => { write.state = 'done'; Module['quellpadEvents'].wake(); },
      () => { write.state = 'failed'; Module['quellpadEvents'].wake(); });
  return 0;
});

// 1: taken, 0: still in progress at the time-out, -1: gone, -2: refused.
EM_ASYNC_JS(int, webhid_wait_write, (int id, double milliseconds), {
  const open = Module['webhid'].open_(id);
  if (open === undefined || open.write === null) return -2;
  const end = performance.now() + milliseconds;
  for (;;) {
    if (open.write.state === 'done') return 1;
    if (open.entry.gone) return -1;
    if (open.write.state === 'failed') return -2;
    const left = end - performance.now();
    if (left <= 0) return 0;
    await Module['quellpadEvents'].nextWake(left);
  }
});

// The next input report's length (its bytes in `out`), -1 none waiting, -2 gone.
EM_JS(int, webhid_read, (int id, std::uint8_t* out, int capacity), {
  const open = Module['webhid'].open_(id);
  if (open === undefined) return -2;
  if (open.reports.length === 0) return open.entry.gone ? -2 : -1;
  const report = open.reports.shift();
  const length = Math.min(report.length, capacity);
  HEAPU8.set(report.subarray(0, length), out);
  return length;
});

// 1 when a report waits or the device is gone, 0 when the time ran out first.
EM_ASYNC_JS(int, webhid_wait_readable, (int id, double milliseconds), {
  const open = Module['webhid'].open_(id);
  if (open === undefined) return 1;
  const end = performance.now() + milliseconds;
  for (;;) {
    if (open.reports.length > 0 || open.entry.gone) return 1;
    const left = end - performance.now();
    if (left <= 0) return 0;
    await Module['quellpadEvents'].nextWake(left);
  }
});

// Takes the Web Lock named `name` for this open, without waiting: 1 held, 0 another holder
// (another tab of this origin), -1 no Web Locks.
EM_ASYNC_JS(int, webhid_lock, (int id, const char* name), {
  const open = Module['webhid'].open_(id);
  if (open === undefined) return -1;
  if (open.release !== null) return 1;
  if (typeof navigator === 'undefined' || !navigator.locks) return -1;
  return await new Promise((answer) => {
    navigator.locks.request(UTF8ToString(name), {ifAvailable: true}, (lock) => {
      if (lock === null) {
        answer(0);
        return undefined;
      }
      // Held until the open ends (or the page goes).
      return new Promise((release) => {
        open.release = release;
        answer(1);
      });
    }).catch(() => answer(-1));
  });
});

// The head of the event queue if it is a device notice: 1 arrival, 2 removal (its path in
// `path`), taken off the queue; 0 when the head is anything else or the queue is empty.
EM_JS(int, webhid_take_notice, (char* path, int capacity), {
  const events = Module['quellpadEvents'];
  const head = events.peek();
  if (head === null || head.type !== 'device') return 0;
  events.shift();
  stringToUTF8(head.path, path, capacity);
  return head.kind === 'arrival' ? 1 : 2;
});

EM_JS(double, webhid_now, (), { return performance.now(); });
EM_ASYNC_JS(void, webhid_sleep, (double milliseconds), {
  await new Promise((resolve) => setTimeout(resolve, milliseconds));
});
// clang-format on

// ---- The backend ----------------------------------------------------------------------------

namespace platform::webhid {
namespace {

// The devices the updater works with: the boot loader and the controller in normal use. The
// page's permission may cover others (a policy that grants every device); the walk lists
// these alone, so that nothing else is ever opened.
struct Ids {
  std::uint16_t vendorId;
  std::uint16_t productId;
};
constexpr Ids kUpdaterDevices[] = {{0x0416, 0xA316}, {0x054C, 0x05C4}};

bool isUpdaterDevice(std::uint16_t vendorId, std::uint16_t productId) {
  for (const Ids& ids : kUpdaterDevices) {
    if (ids.vendorId == vendorId && ids.productId == productId) return true;
  }
  return false;
}

std::uint32_t now() {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(webhid_now()));
}

class WebHidDevice final : public BackendDevice {
 public:
  WebHidDevice(int id, HidInterfaceInfo info) : id_(id), info_(std::move(info)) {}
  ~WebHidDevice() override { webhid_close(id_); }

  bool attributes(std::uint16_t* vendorId, std::uint16_t* productId,
                  std::uint16_t* version) override {
    *vendorId = info_.vendorId;
    *productId = info_.productId;
    *version = 0;  // WebHID does not tell it; nothing in the updater reads it
    return true;
  }

  IoStatus startWrite(const std::uint8_t* report, std::size_t length) override {
    if (length < 1) return IoStatus::Failed;
    return webhid_start_write(id_, report, static_cast<int>(length)) == 0 ? IoStatus::WouldBlock
                                                                          : IoStatus::Gone;
  }

  IoStatus waitWrite(std::uint32_t deadline) override {
    switch (webhid_wait_write(id_, timeLeft(now(), deadline))) {
      case 1:
        return IoStatus::Done;
      case 0:
        return IoStatus::WouldBlock;
      case -1:
        return IoStatus::Gone;
      default:
        return IoStatus::Failed;
    }
  }

  IoStatus readReport(std::uint8_t* out, std::size_t capacity, std::size_t* length) override {
    const int result = webhid_read(id_, out, static_cast<int>(capacity));
    if (result == -1) return IoStatus::WouldBlock;
    if (result < 0) return IoStatus::Gone;
    *length = static_cast<std::size_t>(result);
    return IoStatus::Done;
  }

  bool waitReadable(std::uint32_t deadline) override {
    return webhid_wait_readable(id_, timeLeft(now(), deadline)) == 1;
  }

  // One Web Lock per origin for the device's IDs: WebHID gives two tabs nothing in common to
  // name one device by, so one update at a time runs per origin. The desktop updater's claim
  // (a lock on the hidraw node, a named mutex) is out of a page's sight, and the other way
  // round.
  LockStatus lockExclusive() override {
    char name[64];
    std::snprintf(name, sizeof name, "quellpad-device-%04x:%04x", info_.vendorId, info_.productId);
    switch (webhid_lock(id_, name)) {
      case 1:
        return LockStatus::Held;
      case 0:
        return LockStatus::HeldElsewhere;
      default:
        return LockStatus::Failed;
    }
  }

 private:
  int id_;
  HidInterfaceInfo info_;
};

class WebHidBackend final : public DeviceBackend {
 public:
  std::vector<HidInterfaceInfo> enumerate() override {
    std::vector<HidInterfaceInfo> interfaces;
    for (ListedDevice& device : walk()) interfaces.push_back(std::move(device.info));
    return interfaces;
  }

  std::unique_ptr<BackendDevice> open(const std::string& path, OpenError* error) override {
    HidInterfaceInfo info;
    bool listed = false;
    for (const HidInterfaceInfo& candidate : enumerate()) {
      if (candidate.path == path) {
        info = candidate;
        listed = true;
      }
    }
    if (!listed) {
      *error = OpenError::NotFound;
      return nullptr;
    }
    const int id = webhid_open(path.c_str());
    if (id > 0) {
      *error = OpenError::None;
      return std::make_unique<WebHidDevice>(id, std::move(info));
    }
    *error = id == -1   ? OpenError::NotFound
             : id == -2 ? OpenError::AccessDenied
                        : OpenError::Failed;
    logDebug(lcDevice, "open (%s): %d", path.c_str(), id);
    return nullptr;
  }

  // The user granted every device in the page's list, but on Linux the browser opens the
  // hidraw node as the user, and a node without the udev rule's access refuses it: such a
  // device reads as denied until it opens (the form's no-access notice), as on the desktop.
  std::vector<InterfaceAccess> interfaceAccess() override {
    std::vector<InterfaceAccess> result;
    for (const ListedDevice& device : walk()) {
      const HidInterfaceInfo& info = device.info;
      result.push_back({info.path, info.vendorId, info.productId,
                        device.refused ? Access::Denied : Access::Granted, info.port});
    }
    return result;
  }

  // No descriptor: notices wait in the module's event queue, which the front end reads.
  int noticeFd() override { return -1; }

  bool takeNotice(DeviceNotice* notice) override {
    char path[64];
    const int kind = webhid_take_notice(path, sizeof path);
    if (kind == 0) return false;
    notice->kind =
        kind == 1 ? DeviceNotice::Kind::InterfaceArrival : DeviceNotice::Kind::InterfaceRemoval;
    notice->path = path;
    return true;
  }

  std::uint32_t tickCount() override { return now(); }
  void sleep(std::uint32_t milliseconds) override { webhid_sleep(milliseconds); }

 private:
  struct ListedDevice {
    HidInterfaceInfo info;
    bool refused = false;  // the browser would not open it at the last try
  };

  // The page's list (webhid_pre.js), the updater's devices alone.
  static std::vector<ListedDevice> walk() {
    // The first walk may come before getDevices() has answered.
    if (webhid_listed() == 0) webhid_await_list();
    std::vector<char> text(256);
    for (;;) {
      const int needed = webhid_list(text.data(), static_cast<int>(text.size()));
      if (needed <= static_cast<int>(text.size())) break;
      text.resize(static_cast<std::size_t>(needed));
    }
    std::vector<ListedDevice> devices;
    const char* line = text.data();
    while (*line != '\0') {
      char path[64];
      unsigned vendorId = 0, productId = 0, refused = 0;
      if (std::sscanf(line, "%63s %u %u %u", path, &vendorId, &productId, &refused) == 4 &&
          isUpdaterDevice(static_cast<std::uint16_t>(vendorId),
                          static_cast<std::uint16_t>(productId))) {
        // WebHID tells no port: the verdict falls back to the pads that arrived after the run.
        devices.push_back({{path, static_cast<std::uint16_t>(vendorId),
                            static_cast<std::uint16_t>(productId), ""},
                           refused != 0});
      }
      const char* end = std::strchr(line, '\n');
      if (end == nullptr) break;
      line = end + 1;
    }
    return devices;
  }
};

}  // namespace
}  // namespace platform::webhid

platform::DeviceBackend& platform::platformBackend() {
  static webhid::WebHidBackend backend;
  return backend;
}

bool ReachesRealDevices() {
  return true;  // whatever the page was granted is a real device
}
