// How a faked hidraw node answers: umockdev hands every read(), write() and ioctl() on it to
// the handlers below, which run on umockdev's own worker thread.
//
// The /dev node itself is a pty. Reading it directly would be a byte stream (two replies
// would come back as one read), so the handlers keep the input reports in a queue and use
// the pty only for what umockdev does not intercept, poll(): while reports are queued,
// exactly one "doorbell" byte sits in the pty. A read first runs the program's own read()
// on the pty (it consumes the doorbell, or fails with EAGAIN on an empty non-blocking
// node), then hands over one queued report and rings again if more are waiting.
//
// Repeats of read reports (Testbed::repeatReadInputAfter) come from a thread of the test bed's
// own, which looks at every node a few times per `silence`.
#include "umockdev_hid.h"

#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <linux/hidraw.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace umockdev_hid {
namespace {

using Clock = std::chrono::steady_clock;

struct FakeHidraw {
  std::string node;                   // "/dev/hidrawN"
  std::vector<std::string> syspaths;  // parents first: usb_device, usb_interface, hid, hidraw
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint32_t busType = 0;  // BUS_USB, BUS_BLUETOOTH, ... as HIDIOCGRAWINFO tells it
  Responder responder;
  UMockdevIoctlBase* handler = nullptr;
  std::string classEntry;  // /sys/class/hidraw/hidrawN in the test bed
  int ptyMaster = -1;

  std::mutex mutex;  // guards everything below
  struct Input {
    std::vector<std::uint8_t> report;
    bool repeat = false;  // sent again by repeatReadInputAfter()
  };
  std::deque<Input> input;
  bool doorbellRung = false;
  bool unplugged = false;
  bool stalled = false;
  bool vanishOnQuery = false;  // the next HIDIOCGRAWINFO takes the device away
  bool announced = false;      // its removal events have been sent
  struct StalledWrite {
    UMockdevIoctlClient* client;
    std::vector<std::uint8_t> report;
  };
  std::vector<StalledWrite> stalledWrites;
  std::size_t reportsWritten = 0;
  // The last input report the program read (a repeat aside), and whether it has written
  // nothing since.
  std::vector<std::uint8_t> lastRead;
  Clock::time_point lastReadAt;
  bool silentSinceRead = false;

  // Queues one input report. Called with `mutex` held.
  void queueInput(std::vector<std::uint8_t> report, bool repeat = false) {
    input.push_back({std::move(report), repeat});
    ringDoorbell();
  }

  void ringDoorbell() {
    if (doorbellRung || input.empty()) return;
    const char bell = 0;
    if (::write(ptyMaster, &bell, 1) == 1) doorbellRung = true;
  }

  // Runs the responder on one output report, then lets the program's write() return.
  void answer(UMockdevIoctlClient* client, const std::vector<std::uint8_t>& report) {
    std::vector<std::uint8_t> reply =
        responder ? responder(report.data(), report.size()) : std::vector<std::uint8_t>{};
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!reply.empty() && !unplugged) queueInput(std::move(reply));
    }
    umockdev_ioctl_client_complete(client, static_cast<glong>(report.size()), 0);
  }
};

gboolean handleWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
  auto* fake = static_cast<FakeHidraw*>(data);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::vector<std::uint8_t> report(arg->data, arg->data + arg->data_len);
  {
    std::lock_guard<std::mutex> lock(fake->mutex);
    if (fake->unplugged) {
      // hidraw refuses writes to a device that has gone.
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return TRUE;
    }
    ++fake->reportsWritten;
    fake->silentSinceRead = false;
    if (fake->stalled) {
      // Completed later, by stallWrites(false) or by the unplug.
      g_object_ref(client);
      fake->stalledWrites.push_back({client, std::move(report)});
      return TRUE;
    }
  }
  fake->answer(client, report);
  return TRUE;
}

gboolean handleRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
  auto* fake = static_cast<FakeHidraw*>(data);
  {
    std::lock_guard<std::mutex> lock(fake->mutex);
    if (fake->unplugged) {
      // hidraw's read on a device that has gone.
      umockdev_ioctl_client_complete(client, -1, EIO);
      return TRUE;
    }
  }
  // The program's own read on the pty: takes the doorbell, or says EAGAIN.
  int error = 0;
  const int taken = umockdev_ioctl_client_execute(client, &error, nullptr);
  std::lock_guard<std::mutex> lock(fake->mutex);
  if (taken <= 0) {
    umockdev_ioctl_client_complete(client, -1, taken < 0 ? error : EAGAIN);
    return TRUE;
  }
  fake->doorbellRung = false;
  if (fake->input.empty()) {
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return TRUE;
  }
  FakeHidraw::Input next = std::move(fake->input.front());
  fake->input.pop_front();
  fake->ringDoorbell();
  std::vector<std::uint8_t>& report = next.report;
  if (!next.repeat) {
    fake->lastRead = report;
    fake->lastReadAt = Clock::now();
    fake->silentSinceRead = true;
  }
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  // Like hidraw: a buffer shorter than the report gets its first bytes, the rest is lost.
  const std::size_t count = std::min(report.size(), static_cast<std::size_t>(arg->data_len));
  umockdev_ioctl_data_update(arg, 0, report.data(), static_cast<gint>(count));
  umockdev_ioctl_client_complete(client, static_cast<glong>(count), 0);
  return TRUE;
}

// The report descriptor of every faked device: one vendor-defined collection with a 64-byte
// input and a 64-byte output report, unnumbered. Programs that size their reports from the
// descriptor (Wine's HID stack does) then see the boot loader's 65-byte reports.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // usage page (vendor-defined 0xFF00)
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // collection (application)
    0x15, 0x00,        //   logical minimum 0
    0x26, 0xFF, 0x00,  //   logical maximum 255
    0x75, 0x08,        //   report size 8 bits
    0x95, 0x40,        //   report count 64
    0x09, 0x01,        //   usage 1
    0x81, 0x02,        //   input (data, variable, absolute)
    0x95, 0x40,        //   report count 64
    0x09, 0x01,        //   usage 1
    0x91, 0x02,        //   output (data, variable, absolute)
    0xC0,              // end collection
};

// The descriptor as sysfs shows it (report_descriptor of the hid device), in umockdev's hex
// form: a browser's HID service reads it there, not through the node.
std::string descriptorHex() {
  std::string hex;
  char digits[3];
  for (std::uint8_t byte : kReportDescriptor) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  return hex;
}

// HIDIOCGRDESCSIZE and HIDIOCGRDESC. Returns false for any other request.
bool answerDescriptorRequest(UMockdevIoctlClient* client) {
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  if (request == HIDIOCGRDESCSIZE) {
    UMockdevIoctlData* size = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr);
    if (size == nullptr) return false;
    const int length = sizeof kReportDescriptor;
    std::memcpy(size->data, &length, sizeof length);
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
  }
  if (request == HIDIOCGRDESC) {
    UMockdevIoctlData* descriptor =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
    if (descriptor == nullptr) return false;
    hidraw_report_descriptor answer{};
    answer.size = sizeof kReportDescriptor;
    std::memcpy(answer.value, kReportDescriptor, sizeof kReportDescriptor);
    std::memcpy(descriptor->data, &answer, sizeof answer);
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
  }
  return false;
}

gboolean handleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
  auto* fake = static_cast<FakeHidraw*>(data);
  if (umockdev_ioctl_client_get_request(client) != HIDIOCGRAWINFO) {
    bool gone = false;
    {
      std::lock_guard<std::mutex> lock(fake->mutex);
      gone = fake->unplugged;
    }
    if (gone) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return TRUE;
    }
    return answerDescriptorRequest(client) ? TRUE : FALSE;  // else ENOTTY
  }
  {
    std::lock_guard<std::mutex> lock(fake->mutex);
    if (fake->vanishOnQuery) {
      fake->vanishOnQuery = false;
      // The device leaves while the program asks it. Its class entry goes at once, so a
      // listing made now no longer has it; the rest goes with the removal events
      // (removeHidraw), which need its sysfs folder.
      fake->unplugged = true;
      fake->input.clear();
      ::unlink(fake->classEntry.c_str());
    }
    if (fake->unplugged) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return TRUE;
    }
  }
  UMockdevIoctlData* info = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                                        sizeof(hidraw_devinfo), nullptr);
  if (info == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return TRUE;
  }
  hidraw_devinfo devinfo{};
  devinfo.bustype = fake->busType;
  devinfo.vendor = static_cast<__s16>(fake->vendorId);
  devinfo.product = static_cast<__s16>(fake->productId);
  std::memcpy(info->data, &devinfo, sizeof devinfo);
  umockdev_ioctl_client_complete(client, 0, 0);
  return TRUE;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "umockdev_hid: %s\n", what.c_str());
  std::abort();
}

// As the kernel writes IDs in a USB device's PRODUCT: lower case, no leading zeros.
std::string hexShort(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

std::string hex4(std::uint16_t value, bool upper) {
  char text[8];
  std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
  return text;
}

}  // namespace

bool preloadActive() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

struct Testbed::Impl {
  UMockdevTestbed* testbed = nullptr;
  // N of hidrawN, also the USB port 1-(N+2) and the hid instance N+1 (USB devices without
  // HID take numbers too). Each is used once.
  std::set<int> usedNumbers;
  int nextNumber = 0;
  bool uhidAdded = false;  // /devices/virtual/misc/uhid, made by the first addUhidHidraw()

  int takeNumber(int wanted) {
    if (wanted < 0) {
      while (usedNumbers.count(nextNumber) != 0) ++nextNumber;
      wanted = nextNumber;
    } else if (usedNumbers.count(wanted) != 0) {
      fail("device number " + std::to_string(wanted) + " is already used");
    }
    usedNumbers.insert(wanted);
    return wanted;
  }
  std::mutex nodesMutex;
  std::map<std::string, std::unique_ptr<FakeHidraw>> nodes;  // kept until the end

  // Repeats of read reports: how long a node must have been silent, zero for none.
  std::mutex repeatMutex;  // guards the three below
  std::condition_variable repeatChanged;
  std::chrono::milliseconds repeatSilence{0};
  bool closing = false;
  std::thread repeater;  // runs from the first repeatReadInputAfter() on

  void repeatSilentReads() {
    std::unique_lock<std::mutex> lock(repeatMutex);
    while (!closing) {
      if (repeatSilence.count() == 0) {
        repeatChanged.wait(lock);
        continue;
      }
      const std::chrono::milliseconds silence = repeatSilence;
      lock.unlock();
      const Clock::time_point now = Clock::now();
      {
        std::lock_guard<std::mutex> nodesLock(nodesMutex);
        for (auto& [node, fake] : nodes) {
          std::lock_guard<std::mutex> fakeLock(fake->mutex);
          // With reports still queued the program has more to read: none is lost.
          if (fake->silentSinceRead && !fake->unplugged && fake->input.empty() &&
              now - fake->lastReadAt >= silence) {
            fake->silentSinceRead = false;
            fake->queueInput(fake->lastRead, /*repeat=*/true);
          }
        }
      }
      lock.lock();
      repeatChanged.wait_for(lock, silence / 4, [this] { return closing; });
    }
  }

  FakeHidraw* find(const std::string& node) {
    std::lock_guard<std::mutex> lock(nodesMutex);
    auto it = nodes.find(node);
    return it == nodes.end() ? nullptr : it->second.get();
  }

  void add(const std::string& description) {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, description.c_str(), &error)) {
      std::string message = error != nullptr ? error->message : "unknown error";
      g_clear_error(&error);
      fail("cannot add device: " + message);
    }
  }

  // Makes the handler of `node` (whose class entry in the test bed is `classEntry`), then adds
  // the devices, parents first as `description` lists them.
  std::string plug(const std::string& node, const std::string& classEntry,
                   const std::vector<std::string>& devicesParentFirst,
                   const std::string& description, std::uint16_t vendorId, std::uint16_t productId,
                   std::uint32_t busType, Responder responder) {
    auto fake = std::make_unique<FakeHidraw>();
    fake->node = node;
    for (const std::string& path : devicesParentFirst) fake->syspaths.push_back("/sys" + path);
    fake->vendorId = vendorId;
    fake->productId = productId;
    fake->busType = busType;
    fake->responder = std::move(responder);
    fake->classEntry = classEntry;
    fake->handler = umockdev_ioctl_base_new();
    g_signal_connect(fake->handler, "handle-write", G_CALLBACK(handleWrite), fake.get());
    g_signal_connect(fake->handler, "handle-read", G_CALLBACK(handleRead), fake.get());
    g_signal_connect(fake->handler, "handle-ioctl", G_CALLBACK(handleIoctl), fake.get());

    // The handlers must be in place before the "add" events tell anybody about the node.
    FakeHidraw* raw = fake.get();
    {
      std::lock_guard<std::mutex> lock(nodesMutex);
      nodes[node] = std::move(fake);
    }
    // The node's ioctl socket listens before the node exists: a program that opens the node as
    // soon as it appears would otherwise find the socket made but not yet listening, and the
    // preload ends that program ("Failed to connect to ioctl socket").
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, node.c_str(), raw->handler, &error)) {
      std::string message = error != nullptr ? error->message : "unknown error";
      g_clear_error(&error);
      fail("cannot attach the handler to " + node + ": " + message);
    }
    add(description);
    raw->ptyMaster = umockdev_testbed_get_dev_fd(testbed, node.c_str());
    if (raw->ptyMaster < 0) fail("no pty behind " + node);
    return node;
  }

  // Announces the removal of each device, leaf first, then takes them out of the tree.
  // (umockdev's own removal announces nothing.)
  void unplug(const std::vector<std::string>& syspathsParentFirst,
              const std::function<void()>& beforeEntriesGo = {}) {
    for (auto it = syspathsParentFirst.rbegin(); it != syspathsParentFirst.rend(); ++it)
      umockdev_testbed_uevent(testbed, it->c_str(), "remove");
    if (beforeEntriesGo) beforeEntriesGo();
    for (auto it = syspathsParentFirst.rbegin(); it != syspathsParentFirst.rend(); ++it)
      umockdev_testbed_remove_device(testbed, it->c_str());
  }
};

Testbed& Testbed::instance() {
  static Testbed testbed;
  return testbed;
}

Testbed::Testbed() : impl_(std::make_unique<Impl>()) {
  impl_->testbed = umockdev_testbed_new();
  if (impl_->testbed == nullptr) fail("cannot create the umockdev test bed");
  // A machine always has /dev. umockdev makes the test bed's only with its first node, and
  // until then leaves the program's /dev alone: an inotify watch on /dev would see the
  // machine's own folder and miss every faked node.
  if (::mkdir(nodeFile("/dev").c_str(), 0755) != 0 && errno != EEXIST)
    fail("cannot make the test bed's /dev");
}

Testbed::~Testbed() {
  if (impl_->repeater.joinable()) {
    {
      std::lock_guard<std::mutex> lock(impl_->repeatMutex);
      impl_->closing = true;
    }
    impl_->repeatChanged.notify_all();
    impl_->repeater.join();
  }
  // Let every write the program may still wait for return, so that no thread is left hanging.
  for (auto& [node, fake] : impl_->nodes) stallWrites(node, false);
  for (auto& [node, fake] : impl_->nodes) {
    umockdev_testbed_detach_ioctl(impl_->testbed, node.c_str(), nullptr);
    g_object_unref(fake->handler);
  }
  g_object_unref(impl_->testbed);
}

std::string Testbed::addHidraw(std::uint16_t vendorId, std::uint16_t productId, Responder responder,
                               int wantedNumber, std::string port) {
  const int number = impl_->takeNumber(wantedNumber);
  // The USB device is named by its port, as the kernel names it: bus, dash, port on the root
  // hub. A port of bus B hangs below the root hub usbB.
  if (port.empty()) port = "1-" + std::to_string(number + 2);
  const std::size_t dash = port.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == port.size() ||
      port.find_first_not_of("0123456789-.") != std::string::npos)
    fail("not a USB port name: " + port);
  const std::string usbDevice =
      "/devices/pci0000:00/0000:00:14.0/usb" + port.substr(0, dash) + "/" + port;
  const std::string usbInterface = usbDevice + "/" + port + ":1.0";
  char hidName[32];
  std::snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", vendorId, productId, number + 1);
  const std::string hid = usbInterface + "/" + hidName;
  const std::string name = "hidraw" + std::to_string(number);
  const std::string hidraw = hid + "/hidraw/" + name;
  const std::string node = "/dev/" + name;

  const std::string description =
      "P: " + usbDevice +
      "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: PRODUCT=" + hexShort(vendorId) + "/" +
      hexShort(productId) + "/100\nA: idVendor=" + hex4(vendorId, false) +
      "\nA: idProduct=" + hex4(productId, false) + "\n\n" +  //
      "P: " + usbInterface +
      "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceClass=03\n\n" +  //
      "P: " + hid + "\nE: SUBSYSTEM=hid\nE: HID_ID=0003:0000" + hex4(vendorId, true) + ":0000" +
      hex4(productId, true) + "\nE: HID_NAME=Faked HID device\nE: HID_PHYS=usb-0000:00:14.0-" +
      port.substr(dash + 1) + "/input0\nE: HID_UNIQ=\nH: report_descriptor=" + descriptorHex() +
      "\n\n" +  //
      "P: " + hidraw + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + node +
      "\nE: MAJOR=240\nE: MINOR=" + std::to_string(number) +
      "\nA: dev=240:" + std::to_string(number) + "\nN: " + name + "\n";

  return impl_->plug(node, nodeFile("/sys/class/hidraw/" + name),
                     {usbDevice, usbInterface, hid, hidraw}, description, vendorId, productId,
                     /*busType=*/3, std::move(responder));
}

std::string Testbed::addUhidHidraw(std::uint16_t vendorId, std::uint16_t productId,
                                   Responder responder, int wantedNumber) {
  const int number = impl_->takeNumber(wantedNumber);
  char hidName[32];
  std::snprintf(hidName, sizeof hidName, "0005:%04X:%04X.%04X", vendorId, productId, number + 1);
  const std::string hid = std::string("/devices/virtual/misc/uhid/") + hidName;
  const std::string name = "hidraw" + std::to_string(number);
  const std::string hidraw = hid + "/hidraw/" + name;
  const std::string node = "/dev/" + name;
  // The uhid misc device, parent of every such hid device, is there once and stays.
  std::string description;
  if (!impl_->uhidAdded) {
    impl_->uhidAdded = true;
    impl_->add("P: /devices/virtual/misc/uhid\nE: SUBSYSTEM=misc\nE: MAJOR=10\nE: MINOR=239\n");
  }
  description +=
      "P: " + hid + "\nE: SUBSYSTEM=hid\nE: HID_ID=0005:0000" + hex4(vendorId, true) + ":0000" +
      hex4(productId, true) +
      "\nE: HID_NAME=Faked HID device\nE: HID_PHYS=00:1a:7d:da:71:13\nE: HID_UNIQ=\n\n" +  //
      "P: " + hidraw + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + node +
      "\nE: MAJOR=240\nE: MINOR=" + std::to_string(number) +
      "\nA: dev=240:" + std::to_string(number) + "\nN: " + name + "\n";
  return impl_->plug(node, nodeFile("/sys/class/hidraw/" + name), {hid, hidraw}, description,
                     vendorId, productId, /*busType=*/5, std::move(responder));
}

void Testbed::removeHidraw(const std::string& node, const std::function<void()>& beforeEntriesGo) {
  FakeHidraw* fake = impl_->find(node);
  if (fake == nullptr) return;
  std::vector<FakeHidraw::StalledWrite> stalled;
  {
    std::lock_guard<std::mutex> lock(fake->mutex);
    if (fake->announced) return;
    fake->announced = true;
    fake->unplugged = true;
    fake->input.clear();
    stalled.swap(fake->stalledWrites);
    // A poll() on a vanished hidraw node returns at once (POLLHUP); the pty only says
    // readable, and the read that follows fails with EIO, as hidraw's does.
    if (!fake->doorbellRung) {
      const char bell = 0;
      fake->doorbellRung = ::write(fake->ptyMaster, &bell, 1) == 1;
    }
  }
  // Unplugging ends a transfer the device never took.
  for (FakeHidraw::StalledWrite& write : stalled) {
    umockdev_ioctl_client_complete(write.client, -1, ENODEV);
    g_object_unref(write.client);
  }
  impl_->unplug(fake->syspaths, beforeEntriesGo);
}

void Testbed::vanishOnAttributesQuery(const std::string& node) {
  FakeHidraw* fake = impl_->find(node);
  if (fake == nullptr) return;
  std::lock_guard<std::mutex> lock(fake->mutex);
  fake->vanishOnQuery = true;
}

std::string Testbed::addUsbDevice(std::uint16_t vendorId, std::uint16_t productId) {
  const int number = impl_->takeNumber(-1);
  const std::string path = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(number + 2);
  impl_->add("P: " + path + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" +
             hex4(vendorId, false) + "\nA: idProduct=" + hex4(productId, false) + "\n");
  return "/sys" + path;
}

void Testbed::removeUsbDevice(const std::string& syspath) {
  impl_->unplug({syspath});
}

void Testbed::sendInput(const std::string& node, std::vector<std::uint8_t> report) {
  FakeHidraw* fake = impl_->find(node);
  if (fake == nullptr) return;
  std::lock_guard<std::mutex> lock(fake->mutex);
  if (!fake->unplugged) fake->queueInput(std::move(report));
}

void Testbed::stallWrites(const std::string& node, bool stalled) {
  FakeHidraw* fake = impl_->find(node);
  if (fake == nullptr) return;
  std::vector<FakeHidraw::StalledWrite> released;
  {
    std::lock_guard<std::mutex> lock(fake->mutex);
    fake->stalled = stalled;
    if (!stalled) released.swap(fake->stalledWrites);
  }
  for (FakeHidraw::StalledWrite& write : released) {
    fake->answer(write.client, write.report);
    g_object_unref(write.client);
  }
}

void Testbed::repeatReadInputAfter(std::chrono::milliseconds silence) {
  {
    std::lock_guard<std::mutex> lock(impl_->repeatMutex);
    impl_->repeatSilence = silence;
  }
  impl_->repeatChanged.notify_all();
  if (!impl_->repeater.joinable() && silence.count() > 0)
    impl_->repeater = std::thread([this] { impl_->repeatSilentReads(); });
}

std::size_t Testbed::reportsWritten(const std::string& node) {
  FakeHidraw* fake = impl_->find(node);
  if (fake == nullptr) return 0;
  std::lock_guard<std::mutex> lock(fake->mutex);
  return fake->reportsWritten;
}

int Testbed::descriptorsOpenOn(const std::string& node) {
  FakeHidraw* fake = impl_->find(node);
  if (fake == nullptr) return 0;
  // The node is the slave side of a pty: compare device numbers, which outlive the node's name.
  const char* slave = ptsname(fake->ptyMaster);
  struct stat device {};
  if (slave == nullptr || ::stat(slave, &device) != 0) fail("no pty slave behind " + node);
  int count = 0;
  DIR* descriptors = opendir("/proc/self/fd");
  if (descriptors == nullptr) fail("cannot list /proc/self/fd");
  while (const dirent* entry = readdir(descriptors)) {
    struct stat open {};
    if (entry->d_name[0] != '.' && fstat(std::atoi(entry->d_name), &open) == 0 &&
        S_ISCHR(open.st_mode) && open.st_rdev == device.st_rdev)
      ++count;
  }
  closedir(descriptors);
  return count;
}

namespace {

// The unix sockets whose bound path starts with `prefix` that have an event waiting, from the
// kernel's socket diagnostics. Nothing when they cannot be asked (an error, in `error`).
std::vector<std::string> socketsWithInput(const std::string& prefix, std::string* error) {
  std::vector<std::string> waiting;
  const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) {
    *error = std::string("no socket diagnostics: ") + std::strerror(errno);
    return waiting;
  }
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  ask.request.udiag_states = ~0u;
  ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_RQLEN;
  if (::send(diag, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
    *error = std::string("socket diagnostics refused the question: ") + std::strerror(errno);
    ::close(diag);
    return waiting;
  }
  alignas(nlmsghdr) char buffer[16384];
  for (bool done = false; !done;) {
    const ssize_t got = ::recv(diag, buffer, sizeof buffer, 0);
    if (got <= 0) {
      *error = std::string("socket diagnostics gave no answer: ") + std::strerror(errno);
      break;
    }
    int left = static_cast<int>(got);
    // NLMSG_OK compares the header's unsigned length with the int it is given; GCC keeps quiet
    // about a system header's macro, clang does not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
#pragma GCC diagnostic pop
      if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(message));
      int attributesLeft = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
      std::string name;
      std::uint32_t queued = 0;
      for (auto* attribute = reinterpret_cast<const rtattr*>(socket + 1);
           RTA_OK(attribute, attributesLeft); attribute = RTA_NEXT(attribute, attributesLeft)) {
        if (attribute->rta_type == UNIX_DIAG_NAME)
          name.assign(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute));
        else if (attribute->rta_type == UNIX_DIAG_RQLEN)
          // For a datagram socket: the length of its first waiting datagram, 0 when none.
          queued = static_cast<const unix_diag_rqlen*>(RTA_DATA(attribute))->udiag_rqueue;
      }
      if (queued != 0 && name.compare(0, prefix.size(), prefix) == 0) waiting.push_back(name);
    }
  }
  ::close(diag);
  return waiting;
}

}  // namespace

bool Testbed::waitForEventsTaken(std::chrono::milliseconds timeout) {
  // The preload binds each monitor of a program under the test bed to ROOT/eventN.
  const std::string prefix = nodeFile("/event");
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    std::string error;
    const std::vector<std::string> waiting = socketsWithInput(prefix, &error);
    if (!error.empty()) fail(error);
    if (waiting.empty()) return true;
    if (Clock::now() >= deadline) {
      std::fprintf(stderr, "umockdev_hid: the udev monitor at %s has not taken its events\n",
                   waiting.front().c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string Testbed::nodeFile(const std::string& node) const {
  gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
  std::string file = std::string(root) + node;
  g_free(root);
  return file;
}

namespace {

// The folder that holds the test bed (and the runtime files of every process it starts).
// umockdev makes a unix socket per faked node under $TMPDIR/umockdev.XXXXXX/ioctl/dev/, and
// the path of a unix socket holds at most 107 bytes: so the folder is made under $TMPDIR or
// /tmp, never where the tree happens to lie, and it goes at the end of the program. (A killed
// run leaves it behind, as it leaves the test bed's own folder.)
class PrivateFolder {
 public:
  // Makes the folder and points TMPDIR and XDG_RUNTIME_DIR at it. False, with a message that
  // says why, if its sockets would not fit or it cannot be made.
  bool enter(const char* program) {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    std::string folder = base + "/quellpad-XXXXXX";
    // The longest socket the test bed makes: a node's, for node numbers up to 99999.
    const std::size_t longestSocket =
        folder.size() + sizeof "/umockdev.XXXXXX/ioctl/dev/hidraw99999" - 1;
    const std::size_t limit = sizeof(sockaddr_un::sun_path) - 1;
    if (longestSocket > limit) {
      std::fprintf(stderr,
                   "%s: the test bed cannot live under %s: its unix sockets would need paths "
                   "of up to %zu bytes, and a socket path holds at most %zu. Set TMPDIR to a "
                   "shorter folder (or unset it for /tmp).\n",
                   program, base.c_str(), longestSocket, limit);
      return false;
    }
    if (::mkdtemp(folder.data()) == nullptr) {
      std::fprintf(stderr, "%s: cannot make a folder for the test bed under %s: %s\n", program,
                   base.c_str(), std::strerror(errno));
      return false;
    }
    path_ = folder;
    // umockdev reads TMPDIR when it makes the test bed (GLib's g_get_tmp_dir() on first use);
    // Qt wants a private runtime folder (mkdtemp makes it 0700).
    ::setenv("TMPDIR", path_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    return true;
  }

  // Runs after the test bed's own destruction (this object was made before it).
  ~PrivateFolder() {
    if (path_.empty()) return;
    const auto remove = [](const char* path, const struct stat*, int, FTW*) {
      ::remove(path);  // and go on: whatever cannot go stays, the rest goes
      return 0;
    };
    ::nftw(path_.c_str(), remove, 16, FTW_DEPTH | FTW_PHYS);
  }

 private:
  std::string path_;
};

}  // namespace
void Testbed::changeNodeMode(const std::string& node, unsigned mode) {
  FakeHidraw* fake = impl_->find(node);
  if (fake == nullptr) return;
  if (::chmod(nodeFile(node).c_str(), static_cast<mode_t>(mode)) != 0)
    fail("cannot change the mode of " + nodeFile(node));
  umockdev_testbed_uevent(impl_->testbed, fake->syspaths.back().c_str(), "change");
}

bool enterTestbed(const char* program) {
  if (!preloadActive()) {
    std::fprintf(stderr,
                 "%s: libumockdev-preload is not in LD_PRELOAD; run it through "
                 "umockdev-wrapper (ctest does)\n",
                 program);
    return false;
  }
  static PrivateFolder folder;
  if (!folder.enter(program)) return false;
  Testbed::instance();
  return true;
}

}  // namespace umockdev_hid
