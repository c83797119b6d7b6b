// The virtual controller, the same device model the emulated backend talks to, behind faked
// hidraw nodes, so that a program using the real Linux backend (hidraw + libudev) updates it.
//
// The model lives on the emulated bus as usual; this class mirrors that bus onto the umockdev
// test bed. Every interface that arrives on the bus gets a hidraw node with its IDs, and
// every one that leaves loses its node: the boot loader's 0416:A316 node goes away after
// "run APROM" (0xAB), and the pad's 054C:05C4 node arrives when the chip is back in its
// application. Each output report written to a node is handed to the model; the replies the
// model queues come back as the node's input reports, in order, once the model says they are
// ready (its reply latency and late-reply faults hold them back that long; a write the model
// would never complete is answered with nothing instead).
//
// Several controllers may sit on the bus at once, each on a USB port of its own (as on a hub):
// each is plugged, read and held by its index, and each restarts on its own port. The calls
// without an index are about controller 0, for tests that have only one.
//
// The responders run on umockdev's worker thread, so the models and the bus are only touched
// under one mutex. Everything else is for the main thread: plugging, following the bus and
// its clock, reading the chips. The program must run under umockdev-wrapper with its test bed
// created first (see umockdev_hid.h). The emulated bus is one per process, and so is this
// class: one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/emulated/virtual_controller.h"
#include "umockdev_hid.h"

namespace linux_backend_test {

class ModelBehindHidraw {
 public:
  // `afterNodeChange` runs after every node added or removed. In a process whose own udev
  // monitor hears the test bed, it must take the notices (the monitor's socket holds ten).
  // Without it, the monitors are other processes' (the program under test, a browser, Wine):
  // then each node change first waits until every monitor under the test bed has taken the
  // events of the changes before (Testbed::waitForEventsTaken). umockdev ends the whole test
  // program when a monitor's socket is full, and on a loaded machine an unplug and a plug-in in
  // a row (eight events) can outrun a program that is slow to read.
  // `controllers`: how many virtual controllers sit on the bus (at least one).
  explicit ModelBehindHidraw(std::function<void()> afterNodeChange = {},
                             std::size_t controllers = 1);
  // Unplugs the controllers and removes their nodes.
  ~ModelBehindHidraw();
  ModelBehindHidraw(const ModelBehindHidraw&) = delete;
  ModelBehindHidraw& operator=(const ModelBehindHidraw&) = delete;

  // Runs `use` on the controller while no report is being answered: its settings and faults
  // before plugging, its flash and the requests it saw afterwards. Returns what `use` returns.
  template <typename Use>
  auto withController(std::size_t index, Use&& use) {
    std::lock_guard<std::mutex> lock(mutex());
    return use(controller(index));
  }
  template <typename Use>
  auto withController(Use&& use) {
    return withController(0, std::forward<Use>(use));
  }
  std::size_t controllerCount() const;

  // Holds the update keys, connects and presses reset: the boot loader's node arrives.
  void plugInBootLoader(std::size_t index = 0);
  // Runs what is due on the bus clock (the pad's return after 0xAB) and mirrors every
  // arrival and removal on the bus as a node added or removed.
  void followBus();
  // Moves the bus clock on by `milliseconds` (without waiting), then follows the bus.
  void advanceClock(std::uint32_t milliseconds);

  // From the moment the controller has seen `requestCount` requests, the answers to the
  // reports written after that are held back until releaseHeldAnswers(): a program that waits
  // for one is held at a known place, for as long as the test needs (within its time-out).
  // Without an index: for every controller, each by the requests it has seen itself.
  void holdAnswersFrom(std::size_t requestCount);
  void holdAnswersFrom(std::size_t index, std::size_t requestCount);
  // How many reports' answers are being held back (for every controller / for one).
  std::size_t answersHeld();
  std::size_t answersHeld(std::size_t index);
  // Sends the answers held back, in order, and holds none from now on.
  void releaseHeldAnswers();

  // The node of the controller's boot loader / pad while it is on the faked bus, else empty.
  std::string loaderNode(std::size_t index = 0) const;
  std::string padNode(std::size_t index = 0) const;

 private:
  struct Shared;
  std::mutex& mutex();
  emulated::VirtualController& controller(std::size_t index);
  std::string nodeWithIds(std::size_t index, std::uint16_t vendorId, std::uint16_t productId) const;

  umockdev_hid::Testbed& bed_;
  std::function<void()> afterNodeChange_;
  std::shared_ptr<Shared> shared_;  // also held (weakly) by the responders
  const bool paced_;  // node changes wait for other processes' monitors (see the constructor)
};

}  // namespace linux_backend_test
