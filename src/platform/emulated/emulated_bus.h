// The emulated backend's side of the world: a bus of virtual HID interfaces living in this
// process, with a clock of its own. Tests, the demo and the benchmarks plug virtual devices
// into it; the updater reaches them through the ordinary platform services.
//
// The clock runs with real time, but a wait on it can be skipped: in SkipWaits mode (the
// default) a wait for a reply or a time-out moves the clock forward at once instead of
// sleeping, so a 20-second time-out costs no real time. RealTime mode really sleeps, for the
// demo and the benchmarks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/emulated/notice_timer.h"

namespace emulated {

class Bus;

// What sits behind one emulated HID interface. The bus hands it every output report and lets
// it queue input reports for the host.
class VirtualHidDevice {
 public:
  virtual ~VirtualHidDevice() = default;

  virtual std::uint16_t vendorId() const = 0;
  virtual std::uint16_t productId() const = 0;
  virtual std::uint16_t versionNumber() const { return 0x0100; }

  // When the host's write of one report completes.
  struct WriteOutcome {
    static WriteOutcome taken() { return {}; }
    // The device holds the transfer this long before it takes the report (a busy endpoint).
    static WriteOutcome takenAfter(std::uint32_t ms) { return {true, ms}; }
    // The transfer hangs: the host's write never completes.
    static WriteOutcome neverCompletes() { return {false, 0}; }

    bool completes = true;
    std::uint32_t delayMs = 0;
  };
  // The host wrote one output report: `report[0]` is the report ID, then the report's bytes.
  virtual WriteOutcome receive(Bus& bus, int interfaceId, const std::uint8_t* report,
                               std::size_t length) = 0;
};

class Bus {
 public:
  enum class ClockMode { SkipWaits, RealTime };

  static Bus& instance();

  // Detaches everything, forgets every scheduled action and notice, returns to SkipWaits.
  void reset();
  // In a child after fork(): the bus goes on as the child's own copy, with a notice timer of
  // its own (the forked descriptor would be the parent's timer). Tests and benchmarks fork to
  // run a worker process over a copy of their virtual devices.
  void afterFork();

  // ---- clock ----
  void setClockMode(ClockMode mode);
  ClockMode clockMode() const { return clockMode_; }
  std::uint32_t now();  // milliseconds, wrapping like a tick count
  std::uint64_t nowMicroseconds();
  // Moves the clock forward by `milliseconds` (without sleeping in SkipWaits mode), running
  // every scheduled action that falls due on the way.
  void advance(std::uint32_t milliseconds);
  // Waits until `deadline` or until `ready()` holds, running scheduled actions in time order.
  // Returns whether `ready()` holds at the end.
  bool waitUntil(std::uint32_t deadline, const std::function<bool()>& ready);
  // Runs `action` once the clock has moved `delay` milliseconds on.
  void schedule(std::uint32_t delay, std::function<void()> action);
  // Runs the scheduled actions that are due now.
  void runDue();

  // ---- devices ----
  struct AttachOptions {
    std::string path;      // empty: "/dev/emulated/hidN"
    bool openable = true;  // false: open is refused (no permission)
    std::string port{};    // the USB port it hangs on; empty: a port of its own ("9-N")
  };
  // A USB port that no device has been plugged into yet ("2-N"): what a virtual controller
  // takes when it is made, and keeps across its restarts.
  std::string newPort();

  // Plugs in a HID interface backed by `device`; announces its arrival. Returns its id.
  int attach(std::shared_ptr<VirtualHidDevice> device, AttachOptions options);
  int attach(std::shared_ptr<VirtualHidDevice> device) { return attach(std::move(device), {}); }
  // Unplugs it: announces the removal, and every open handle on it fails from now on.
  void detach(int interfaceId);
  bool attached(int interfaceId) const { return interfaces_.count(interfaceId) != 0; }
  // Grants or withdraws this user's access to an attached interface, as a udev rule applied
  // to a present node does. Like udev's "change" event after such a rule, the interface is
  // announced again (an arrival). Opens already made stay open.
  void setOpenable(int interfaceId, bool openable);
  // A USB device that is not a HID device was unplugged (plugging one in announces nothing).
  void announceOtherRemoval();

  // Queues an input report from the interface to the host, readable `delay` ms from now.
  void sendInput(int interfaceId, std::vector<std::uint8_t> report, std::uint32_t delay = 0);

  // ---- one program per device ----
  // Another program takes (true) or gives up (false) its claim on the interface at `path`,
  // as LockDevice would find it: while it holds it, every claim from this process is refused.
  void setLockedElsewhere(const std::string& path, bool locked);
  // Another program waits for the interface at `path`: the moment this process gives up its
  // claim on it, that program has it (as setLockedElsewhere(path, true)).
  void claimElsewhereWhenReleased(const std::string& path);

  // ---- bookkeeping for tests ----
  int openCount(const std::string& path) const;     // how often it has been opened
  int openDevices() const { return openDevices_; }  // handles open on the bus now
  std::vector<std::string> paths() const;

  // ---- used by the backend ----
  struct Interface {
    int id = 0;
    std::string path;
    std::string port;
    bool openable = true;
    std::shared_ptr<VirtualHidDevice> device;
    struct Queued {
      std::uint64_t readyAt;  // microseconds on the bus clock
      std::vector<std::uint8_t> bytes;
    };
    std::deque<Queued> input;  // input reports on their way to the host
  };
  Interface* find(int interfaceId);
  bool inputReady(const Interface& iface);  // its first queued report has arrived
  Interface* findByPath(const std::string& path);
  void noteOpened(const std::string& path) {
    ++opens_[path];
    ++openDevices_;
  }
  void noteClosed() { --openDevices_; }
  // Claims `path` for `holder` (an open device); false when another holder has it.
  bool lock(const std::string& path, const void* holder);
  // Ends `holder`'s claim on `path`, if it has one.
  void unlock(const std::string& path, const void* holder);
  int noticeFd();
  struct Notice {
    enum class Kind { Arrival, Removal, OtherRemoval } kind;
    std::string path;
  };
  bool takeNotice(Notice* notice);

 private:
  Bus();
  void rearmNoticeTimer();
  std::uint64_t realMicroseconds() const;
  bool waitUntilMicroseconds(std::uint64_t deadline, const std::function<bool()>& ready);

  ClockMode clockMode_ = ClockMode::SkipWaits;
  std::uint64_t skipped_ = 0;  // microseconds the clock has jumped ahead of real time
  NoticeTimer noticeTimer_;
  // What the notice timer is set for, in real microseconds.
  static constexpr std::uint64_t kDisarmed = 0;
  static constexpr std::uint64_t kAtOnce = 1;                   // a moment long past: readable now
  static constexpr std::uint64_t kExpired = ~std::uint64_t{0};  // fired; must be set again
  std::uint64_t armedFor_ = kDisarmed;
  int nextId_ = 1;
  int nextPathNumber_ = 0;
  int nextPortNumber_ = 1;
  std::map<int, Interface> interfaces_;
  std::deque<Notice> notices_;
  struct Scheduled {
    std::uint64_t due;  // microseconds
    std::uint64_t order;
    std::function<void()> action;
  };
  std::vector<Scheduled> scheduled_;
  std::uint64_t scheduleOrder_ = 0;
  std::map<std::string, int> opens_;
  std::set<std::string> waitingClaims_;             // paths another program takes once released
  std::map<std::string, const void*> lockHolders_;  // nullptr: another program
  int openDevices_ = 0;
};

}  // namespace emulated
