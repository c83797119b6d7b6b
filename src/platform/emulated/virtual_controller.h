// A virtual Quellpad controller on the emulated bus.
//
// It is a model of the device, written from the device's side: in normal use it is a HID game
// pad (054C:05C4) that the updater only sees come and go; started with D-pad Right + L3 held
// and the reset key pressed, its chip runs the LDROM boot loader (0416:A316), which speaks
// the ISP protocol in 64-byte packets:
//
//   request  bytes 0-3 command, 4-7 packet number, 8-63 payload
//   reply    bytes 0-1 16-bit wrapping sum of the 64 request bytes as received,
//            bytes 4-7 the loader's own packet counter + 1, bytes 8-63 payload
//
// The loader keeps that counter itself: 1 at its start, loaded by 0xA4 from its payload, 2
// more after every request it acts on. A host that numbers its requests the same way gets
// its number + 1 back.
//
// See virtual_controller.cpp for each command's behaviour. Tests, the demo and benchmarks set
// it up, inject faults and read its flash.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/emulated/emulated_bus.h"

namespace emulated {

class VirtualController {
 public:
  static constexpr std::uint16_t kPadVendorId = 0x054C;
  static constexpr std::uint16_t kPadProductId = 0x05C4;
  static constexpr std::uint16_t kLoaderVendorId = 0x0416;
  static constexpr std::uint16_t kLoaderProductId = 0xA316;
  static constexpr std::uint32_t kApromCapacity = 0x20000;  // 128 KiB of APROM flash

  enum class Mode { Absent, Normal, BootLoader };

  // What the chip does after the host's "run APROM" (0xAB).
  enum class AfterRun {
    ComesBack,           // the boot loader leaves the bus; `returnDelayMs` later the pad arrives
                         // on the same USB port
    StaysInLoader,       // the boot loader stays on the bus and keeps answering
    NeverReturns,        // the boot loader leaves the bus and nothing comes back
    ComesBackElsewhere,  // as ComesBack, but on another port (a hub that re-enumerates the
                         // chip elsewhere): not the place the boot loader was
  };

  struct LoaderSettings {
    std::uint8_t version = 0x23;  // 0x22: old loader (flash size + 0xC8), 0x23..0x26: new
    std::array<char, 12> identification = {'Q', 'L', 'W', '3', '8', '4',
                                           '7', '0', 'A', '1', '0', '0'};
    std::uint32_t partId = 0x00235100;  // 0 is allowed (a chip that reports none)
    std::uint32_t config0 = 0xFFFFFF7F;
    std::uint32_t config1 = 0x0001F000;
    std::uint32_t latencyMs = 0;  // reply latency per exchange (≈2 for USB frame pace)
    AfterRun afterRun = AfterRun::ComesBack;
    std::uint32_t returnDelayMs = 1500;  // from 0xAB until the pad arrives
    // The image checksum the loader reports (at the end of a stream and for 0xC8). A real
    // loader reports the vendor's value for the vendor's image, which need not be the byte
    // sum; set it to stand in for one. Unset: the 16-bit sum of the flash bytes.
    std::optional<std::uint16_t> reportedChecksum{};
  };

  // Settings for identification texts of the four known hardware variants ('0'..'3').
  static std::array<char, 12> identificationForVariant(char variant);

  // ---- faults, chosen per exchange ----
  // Only the boot loader has faults. The reply faults change nothing on 0xAB, which has no
  // reply; the first matching fault (in the order injected) is the one that fires.
  enum class FaultKind {
    NoReply,        // the request is taken and acted on, no reply is ever sent
    ShortReply,     // a reply of `count` bytes instead of 64 (default 32)
    WrongChecksum,  // the reply's checksum field is off by one
    StaleReplies,   // `count` replies with older packet numbers come first
    DelayedReply,   // the reply comes `delayMs` late
    WriteHangs,     // the host's write never completes (not taken, not in requests())
    Vanish,         // the device leaves the bus as on an unplug; the request is not acted on
  };
  struct Fault {
    FaultKind kind;
    // The trigger: the n-th request (1-based, counted over every request the boot loader was
    // offered since the controller was made or clearRequests() was last called)...
    std::optional<std::uint32_t> ordinal{};
    // ...or the next request with this command code (0x00 = continuation packets). With both
    // set, a request must match both; with neither, the next request matches.
    std::optional<std::uint32_t> command{};
    // ShortReply: bytes sent (default 32, at most 63); StaleReplies: how many (default 1, at
    // most 64).
    std::optional<std::uint32_t> count{};
    std::uint32_t delayMs = 0;  // DelayedReply
    bool repeat = false;        // keep firing on every match, not only once
  };

  explicit VirtualController(Bus& bus = Bus::instance());
  ~VirtualController();
  VirtualController(const VirtualController&) = delete;
  VirtualController& operator=(const VirtualController&) = delete;

  // ---- what a person does with the controller ----
  // Plugging in while plugged in re-plugs (what is attached leaves first). The reset key does
  // nothing while unplugged; the keys are let go once a reset has taken the chip into the boot
  // loader, so the next reset starts the application.
  void plugIn();                   // connect in normal use
  void plugInHoldingUpdateKeys();  // hold D-pad Right + L3 and connect (still normal use)
  void pressResetKey();            // with the keys held: the pad leaves, the boot loader arrives
  void plugInBootLoader();         // shortcut: both steps above at once
  void unplug();

  Mode mode() const;
  LoaderSettings& settings();
  // The USB port the controller is plugged into: each controller gets a port of its own when
  // it is made (Bus::newPort). Its boot loader and its application both appear there, as on a
  // real bus; a new port takes effect at the next plug.
  const std::string& port() const;
  void setPort(std::string port);
  void injectFault(Fault fault);
  void clearFaults();

  // ---- what the chip holds and saw ----
  const std::vector<std::uint8_t>& aprom() const;  // flash content, erased = 0xFF
  struct Request {
    std::array<std::uint8_t, 64> packet;  // as received (without the report ID)
    std::uint64_t atMicroseconds = 0;     // when, on the bus clock (Bus::nowMicroseconds)
  };
  const std::vector<Request>& requests() const;  // every request the boot loader received
  void clearRequests();  // also restarts the request count that Fault::ordinal refers to
  std::uint32_t announcedFlashSize() const;  // from 0xAA, 0 if never announced
  std::uint32_t runCommands() const;         // how many 0xAB it received

 private:
  struct Model;
  std::shared_ptr<Model> model_;
};

}  // namespace emulated
