// Faked USB HID devices with a hidraw node, for programs that run under umockdev-wrapper.
//
// The test bed redirects /sys, /dev and the udev netlink socket of this process to a
// directory of its own. Each faked device is a full USB tree (usb_device, usb_interface,
// hid, hidraw), or a hid device with no USB parent, that libudev enumerates like a real one,
// and its /dev/hidrawN node behaves
// like hidraw: HIDIOCGRAWINFO answers with the device's IDs, every write() of one output
// report reaches a responder, each read() returns one whole input report, poll() says
// readable while input reports are waiting, and a non-blocking read of an empty node fails
// with EAGAIN. Unplugging sends the "remove" events, ends a write that is still stalled with
// ENODEV and makes every later transfer fail as on a vanished hidraw device.
//
// Every udev monitor of the process hears the test bed's events through a socket that holds
// ten of them, and the test bed exits the process when one is full: a monitor must be read
// as events come (the GUI does; a test that does not look at them takes them all the same).
//
// GLib and umockdev types stay inside umockdev_hid.cpp, so this header can be included next
// to Qt's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace umockdev_hid {

// True when libumockdev-preload is in LD_PRELOAD, i.e. the program runs under the wrapper.
// Without it the test bed would be invisible to libudev and to open(): check this first.
bool preloadActive();

// The start of every program that uses a test bed: fails (false, with a message naming
// `program`) unless it runs under umockdev-wrapper, then creates the test bed before anything
// else. Failing, not skipping: without the preload the program would talk to the real /sys
// and /dev and prove nothing.
bool enterTestbed(const char* program);

// Answers one output report as the program wrote it (report ID first, so 65 bytes for the
// boot loader). What it returns is queued as one input report for the program; an empty
// vector means no answer. It runs on umockdev's worker thread, one report at a time.
using Responder =
    std::function<std::vector<std::uint8_t>(const std::uint8_t* report, std::size_t length)>;

class Testbed {
 public:
  // The one test bed of this process. Create it at the start of main(), before any thread
  // starts and before libudev or Qt are used: a udev monitor made earlier never hears it.
  static Testbed& instance();

  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  // Plugs in a USB HID device with one hidraw interface and returns its node,
  // "/dev/hidrawN". A node name can be used once per process: N is the next unused number,
  // or `number` if given (it must not have been used). The device sits on USB port `port`
  // ("2-1": bus 2, port 1 of its root hub), or on one derived from N ("1-(N+2)") if none is
  // given. A port is a place, not a device: a chip that restarts comes back on its port, so a
  // port may be plugged again once what was on it has been unplugged.
  std::string addHidraw(std::uint16_t vendorId, std::uint16_t productId, Responder responder,
                        int number = -1, std::string port = {});
  // Plugs in a HID device that no USB device carries, as a Bluetooth pad or a program's
  // uhid device is: its hid device hangs under /devices/virtual/misc/uhid/ with bus type 0005
  // (Bluetooth), and nothing above its hidraw node is a usb_device. Otherwise as addHidraw.
  std::string addUhidHidraw(std::uint16_t vendorId, std::uint16_t productId,
                            Responder responder = nullptr, int number = -1);
  // Unplugs it. Later calls for the node do nothing. `beforeEntriesGo`, if given, runs after
  // the removal events have been sent and before the node's sysfs and /dev entries go: as
  // when two devices leave at once, a program that looks then still finds the node listed,
  // while every transfer on it fails.
  void removeHidraw(const std::string& node, const std::function<void()>& beforeEntriesGo = {});
  // The device leaves while the program asks for its attributes: the next HIDIOCGRAWINFO on
  // the node fails with ENODEV, as on a node that is going away, and takes the node out of
  // /sys/class/hidraw at once. Its removal events follow only with removeHidraw().
  void vanishOnAttributesQuery(const std::string& node);

  // Plugs in / unplugs a USB device without any HID interface. Returns its sysfs path.
  std::string addUsbDevice(std::uint16_t vendorId, std::uint16_t productId);
  void removeUsbDevice(const std::string& syspath);

  // Queues an input report that the device sends without being asked (thread-safe).
  void sendInput(const std::string& node, std::vector<std::uint8_t> report);
  // While stalled, the device takes no output report: the program's write() does not return
  // until the stall ends (the report is then answered as usual) or the device is unplugged.
  void stallWrites(const std::string& node, bool stalled);
  // Output reports that reached the device (including stalled ones).
  std::size_t reportsWritten(const std::string& node);

  // For programs under Wine: from now on, an input report that the program has read and after
  // which it has written nothing for `silence` is sent once more (zero: never, the default).
  // Wine 8's HID class driver can leave a read pending while the report it waits for sits in
  // the handle's queue: its read handler looks for a queued report and queues the read under
  // two separate takes of the queue's lock, and a report that comes in between finds no read
  // to complete. Only the next input report completes that read; Windows loses none. The
  // repeat is that next report, and the read ends with the one it waited for. A program that
  // drops replies it has had (the updater drops any reply that does not carry the number of
  // the packet it waits for) goes on unharmed.
  void repeatReadInputAfter(std::chrono::milliseconds silence);

  // Waits until every udev monitor under the test bed (this process's and those of the
  // programs it started) has taken the events sent to it so far, or `timeout` has passed;
  // false then, with a message naming the socket. A monitor's socket holds ten events and the
  // test bed aborts when one is full: a test that plugs and unplugs many devices at once waits
  // here before each, so that no monitor ever holds more than one device's events. (A real
  // kernel's udev socket holds far more: a program that reads its notices in slices is right
  // there.) Monitors are found through the kernel's socket diagnostics (unix_diag).
  //
  // umockdev 0.17 binds a monitor's socket to ROOT/eventFD, FD being its descriptor number in
  // its own process: monitors of several processes that got the same number share a path, and
  // only the one bound last hears the test bed. (Under --parallel, the parent and its workers
  // all get the same number: one worker alone hears the events; the others find their
  // devices by looking again, as they do every half second anyway.)
  bool waitForEventsTaken(std::chrono::milliseconds timeout);

  // How many descriptors of this process lead to the node's device (however it is named now).
  int descriptorsOpenOn(const std::string& node);

  // The file behind the node in the test bed (to change its permissions, for instance).
  std::string nodeFile(const std::string& node) const;
  // Gives the node new permission bits and sends the hidraw device's "change" event, as
  // udev does when a trigger applies a new rule to a node that is present.
  void changeNodeMode(const std::string& node, unsigned mode);

 private:
  struct Impl;
  Testbed();
  ~Testbed();
  std::unique_ptr<Impl> impl_;
};

}  // namespace umockdev_hid
