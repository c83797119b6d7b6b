#include "model_behind_hidraw.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

namespace linux_backend_test {

using emulated::Bus;
using emulated::VirtualController;

constexpr std::size_t kNoController = static_cast<std::size_t>(-1);

struct ModelBehindHidraw::Shared {
  explicit Shared(std::size_t count) : holdFrom(count, 0) {
    for (std::size_t i = 0; i < count; ++i)
      controllers.push_back(std::make_unique<VirtualController>(bus));
  }

  std::mutex mutex;  // guards everything below; the responders run on umockdev's thread
  Bus& bus = Bus::instance();
  std::vector<std::unique_ptr<VirtualController>> controllers;  // each on a port of its own
  struct Node {
    std::string node;  // "/dev/hidrawN"
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::size_t controller = kNoController;  // whose face it is
  };
  std::map<std::string, Node> nodeByBusPath;  // the interfaces that have a node now
  // Answers held back until the test releases them, per controller; 0: none are held.
  std::vector<std::size_t> holdFrom;
  struct Held {
    std::size_t controller;
    std::string node;
    std::vector<std::vector<std::uint8_t>> replies;
  };
  std::vector<Held> held;

  // The controller on `port` now (both its faces appear there).
  std::size_t controllerOn(const std::string& port) const {
    for (std::size_t i = 0; i < controllers.size(); ++i)
      if (controllers[i]->port() == port) return i;
    return kNoController;
  }

  // Replies held back until the model says they are ready, each by a thread of its own; the
  // destructor cuts their waits short and lets none outlive it.
  std::mutex heldBackMutex;
  std::condition_variable heldBackChanged;
  int repliesHeldBack = 0;
  bool closing = false;
  void deliverLater(umockdev_hid::Testbed& bed, std::string node, std::uint64_t delayMicroseconds,
                    std::vector<std::vector<std::uint8_t>> replies);
  void dropRepliesHeldBack();

  // One output report written to the node of the interface at `busPath`: the interface's
  // device takes it, and whatever it queued in answer goes back through the node, in order.
  static std::vector<std::uint8_t> answer(const std::weak_ptr<Shared>& weak,
                                          umockdev_hid::Testbed& bed, const std::string& busPath,
                                          const std::uint8_t* report, std::size_t length);
};

std::vector<std::uint8_t> ModelBehindHidraw::Shared::answer(const std::weak_ptr<Shared>& weak,
                                                            umockdev_hid::Testbed& bed,
                                                            const std::string& busPath,
                                                            const std::uint8_t* report,
                                                            std::size_t length) {
  std::shared_ptr<Shared> shared = weak.lock();
  if (!shared) return {};  // the model is gone; so is the node, a moment later
  std::vector<std::vector<std::uint8_t>> replies;
  std::string node;
  std::uint64_t delay = 0;  // microseconds until the model's replies are ready
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    Bus::Interface* iface = shared->bus.findByPath(busPath);
    if (iface == nullptr) return {};  // it has left the bus; followBus() removes the node
    const int id = iface->id;
    // Held here: "run APROM" takes the interface off the bus while its receive() still runs.
    const std::shared_ptr<emulated::VirtualHidDevice> device = iface->device;
    // Whose request it was: the controller whose boot loader recorded one more. (The node's
    // own record may not be made yet when the program writes to a node that has just come.)
    std::vector<std::size_t> seenBefore;
    for (const auto& controller : shared->controllers)
      seenBefore.push_back(controller->requests().size());
    // A write the model would never complete is answered with nothing: a stalled write is
    // Testbed::stallWrites()'s business, not the model's.
    device->receive(shared->bus, id, report, length);
    std::size_t seenBy = kNoController;
    for (std::size_t i = 0; i < shared->controllers.size(); ++i)
      if (shared->controllers[i]->requests().size() > seenBefore[i]) seenBy = i;
    if (Bus::Interface* still = shared->bus.find(id)) {
      const std::uint64_t now = shared->bus.nowMicroseconds();
      for (Bus::Interface::Queued& queued : still->input) {
        delay = std::max(delay, queued.readyAt > now ? queued.readyAt - now : 0);
        replies.push_back(std::move(queued.bytes));
      }
      still->input.clear();
    }
    auto known = shared->nodeByBusPath.find(busPath);
    if (known != shared->nodeByBusPath.end()) node = known->second.node;
    if (!replies.empty() && seenBy != kNoController && shared->holdFrom[seenBy] != 0 &&
        shared->controllers[seenBy]->requests().size() > shared->holdFrom[seenBy]) {
      shared->held.push_back({seenBy, node, std::move(replies)});
      return {};
    }
  }
  if (replies.empty()) return {};
  if (delay > 0) {
    // A reply latency or a late reply: the write returns now and the replies come when the
    // model says they are ready, while the program waits for them on its read.
    shared->deliverLater(bed, node, delay, std::move(replies));
    return {};
  }
  // What the model queued first (stale replies, say) must be read first: those go out as
  // input of their own, and the last one is this report's answer, queued after them.
  for (std::size_t i = 0; i + 1 < replies.size(); ++i) bed.sendInput(node, std::move(replies[i]));
  return std::move(replies.back());
}

void ModelBehindHidraw::Shared::deliverLater(umockdev_hid::Testbed& bed, std::string node,
                                             std::uint64_t delayMicroseconds,
                                             std::vector<std::vector<std::uint8_t>> replies) {
  std::lock_guard<std::mutex> lock(heldBackMutex);
  if (closing) return;
  ++repliesHeldBack;
  std::thread([this, &bed, node = std::move(node), delayMicroseconds,
               replies = std::move(replies)]() mutable {
    std::unique_lock<std::mutex> lock(heldBackMutex);
    const bool dropped = heldBackChanged.wait_for(
        lock, std::chrono::microseconds(delayMicroseconds), [this] { return closing; });
    lock.unlock();
    if (!dropped)
      for (std::vector<std::uint8_t>& reply : replies) bed.sendInput(node, std::move(reply));
    lock.lock();
    --repliesHeldBack;
    heldBackChanged.notify_all();
  }).detach();
}

void ModelBehindHidraw::Shared::dropRepliesHeldBack() {
  std::unique_lock<std::mutex> lock(heldBackMutex);
  closing = true;
  heldBackChanged.notify_all();
  heldBackChanged.wait(lock, [this] { return repliesHeldBack == 0; });
}

ModelBehindHidraw::ModelBehindHidraw(std::function<void()> afterNodeChange, std::size_t controllers)
    : bed_(umockdev_hid::Testbed::instance()),
      afterNodeChange_(std::move(afterNodeChange)),
      shared_(std::make_shared<Shared>(std::max<std::size_t>(controllers, 1))),
      paced_(!afterNodeChange_) {}

ModelBehindHidraw::~ModelBehindHidraw() {
  {
    std::lock_guard<std::mutex> lock(mutex());
    for (const auto& controller : shared_->controllers) controller->unplug();
  }
  followBus();
  shared_->dropRepliesHeldBack();
}

std::size_t ModelBehindHidraw::controllerCount() const {
  return shared_->controllers.size();
}

void ModelBehindHidraw::holdAnswersFrom(std::size_t requestCount) {
  std::lock_guard<std::mutex> lock(mutex());
  std::fill(shared_->holdFrom.begin(), shared_->holdFrom.end(), requestCount);
}

void ModelBehindHidraw::holdAnswersFrom(std::size_t index, std::size_t requestCount) {
  std::lock_guard<std::mutex> lock(mutex());
  shared_->holdFrom.at(index) = requestCount;
}

std::size_t ModelBehindHidraw::answersHeld() {
  std::lock_guard<std::mutex> lock(mutex());
  return shared_->held.size();
}

std::size_t ModelBehindHidraw::answersHeld(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex());
  return static_cast<std::size_t>(
      std::count_if(shared_->held.begin(), shared_->held.end(),
                    [index](const Shared::Held& held) { return held.controller == index; }));
}

void ModelBehindHidraw::releaseHeldAnswers() {
  std::vector<Shared::Held> held;
  {
    std::lock_guard<std::mutex> lock(mutex());
    std::fill(shared_->holdFrom.begin(), shared_->holdFrom.end(), 0);
    held.swap(shared_->held);
  }
  for (Shared::Held& answer : held)
    for (std::vector<std::uint8_t>& reply : answer.replies)
      bed_.sendInput(answer.node, std::move(reply));
}

std::mutex& ModelBehindHidraw::mutex() {
  return shared_->mutex;
}

VirtualController& ModelBehindHidraw::controller(std::size_t index) {
  return *shared_->controllers.at(index);
}

void ModelBehindHidraw::plugInBootLoader(std::size_t index) {
  withController(index, [](VirtualController& controller) { controller.plugInBootLoader(); });
  followBus();
}

void ModelBehindHidraw::advanceClock(std::uint32_t milliseconds) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->bus.advance(milliseconds);
  }
  followBus();
}

void ModelBehindHidraw::followBus() {
  struct Change {
    Bus::Notice::Kind kind;
    std::string busPath;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string port;  // the controller's USB port: both its faces appear there
    std::size_t controller = kNoController;
  };
  std::vector<Change> changes;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    Bus::Notice notice{};
    while (shared_->bus.takeNotice(&notice)) {  // runs what has fallen due first
      Change change{notice.kind, notice.path, 0, 0, {}, kNoController};
      if (notice.kind == Bus::Notice::Kind::Arrival) {
        const Bus::Interface* iface = shared_->bus.findByPath(notice.path);
        if (iface == nullptr) continue;  // came and went: its removal finds no node either
        change.vendorId = iface->device->vendorId();
        change.productId = iface->device->productId();
        change.port = iface->port;
        change.controller = shared_->controllerOn(iface->port);
      }
      changes.push_back(std::move(change));
    }
  }
  // The test bed is changed without the mutex: umockdev's thread may be waiting for it in a
  // responder, and adding a node waits for that thread.
  for (const Change& change : changes) {
    if (change.kind == Bus::Notice::Kind::Arrival) {
      if (paced_) bed_.waitForEventsTaken(std::chrono::seconds(10));
      std::weak_ptr<Shared> weak = shared_;
      umockdev_hid::Testbed& bed = bed_;
      const std::string busPath = change.busPath;
      const std::string node = bed_.addHidraw(
          change.vendorId, change.productId,
          [weak, &bed, busPath](const std::uint8_t* report, std::size_t length) {
            return Shared::answer(weak, bed, busPath, report, length);
          },
          -1, change.port);
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->nodeByBusPath[busPath] = {node, change.vendorId, change.productId,
                                         change.controller};
    } else if (change.kind == Bus::Notice::Kind::Removal) {
      std::string node;
      {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        auto known = shared_->nodeByBusPath.find(change.busPath);
        if (known == shared_->nodeByBusPath.end()) continue;
        node = known->second.node;
        shared_->nodeByBusPath.erase(known);
      }
      if (paced_) bed_.waitForEventsTaken(std::chrono::seconds(10));
      bed_.removeHidraw(node);
    } else {
      continue;  // a USB device without HID: the model has none
    }
    if (afterNodeChange_) afterNodeChange_();
  }
}

std::string ModelBehindHidraw::nodeWithIds(std::size_t index, std::uint16_t vendorId,
                                           std::uint16_t productId) const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  for (const auto& [busPath, node] : shared_->nodeByBusPath)
    if (node.controller == index && node.vendorId == vendorId && node.productId == productId)
      return node.node;
  return {};
}

std::string ModelBehindHidraw::loaderNode(std::size_t index) const {
  return nodeWithIds(index, VirtualController::kLoaderVendorId,
                     VirtualController::kLoaderProductId);
}

std::string ModelBehindHidraw::padNode(std::size_t index) const {
  return nodeWithIds(index, VirtualController::kPadVendorId, VirtualController::kPadProductId);
}

}  // namespace linux_backend_test
