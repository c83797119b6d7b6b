#include "platform/linux/report_writer.h"

#include <errno.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform::hidraw {
namespace {

// How long start() waits for the write before it answers WouldBlock. A report to a full-speed
// interrupt endpoint goes out in the next one or two 1-ms frames, so nearly every write ends
// within this and the caller sees it complete at once.
constexpr auto kStartGrace = std::chrono::milliseconds(5);

IoStatus writeWhole(DeviceFile& file, const std::vector<std::uint8_t>& report) {
  if (file.gone()) return IoStatus::Gone;
  for (;;) {
    const ssize_t written = ::write(file.fd(), report.data(), report.size());
    if (written == static_cast<ssize_t>(report.size())) return IoStatus::Done;
    if (written >= 0) return IoStatus::Failed;  // hidraw takes a report whole or not at all
    if (errno == EINTR) continue;
    if (isDisconnectError(errno)) {
      file.markGone();
      return IoStatus::Gone;
    }
    return IoStatus::Failed;
  }
}

}  // namespace

// Everything the worker thread touches. The thread holds it (and through it the file) for as
// long as it runs, so the ReportWriter may go away while a write is still in the kernel.
struct ReportWriter::Shared {
  explicit Shared(std::shared_ptr<DeviceFile> f) : file(std::move(f)) {}

  const std::shared_ptr<DeviceFile> file;
  std::mutex mutex;                     // guards everything below
  std::condition_variable workArrived;  // to the worker: a report or the end
  std::condition_variable workDone;     // to the GUI thread: a write has finished
  std::vector<std::uint8_t> waiting;    // the report handed over, not yet taken
  bool hasWaiting = false;
  bool writing = false;  // the worker is inside write()
  bool closing = false;
  std::uint64_t handedOver = 0;  // sequence number of the last report handed over
  std::uint64_t finished = 0;    // sequence number of the last report written (or failed)
  IoStatus lastResult = IoStatus::Done;
};

ReportWriter::ReportWriter(std::shared_ptr<DeviceFile> file)
    : shared_(std::make_shared<Shared>(std::move(file))) {
  worker_ = std::thread(runWorker, shared_);
}

// Closing must not freeze the window. If the worker is idle it ends at once and is joined.
// If it is inside a write() that the device does not take, nothing can cut that call short
// (closing the descriptor does not, and would free its number for reuse while the write
// still uses it), and joining would wait out the USB time-out of several seconds. So the
// thread is detached instead: it owns its state and the file through `shared_`, finishes the
// write on its own (the USB time-out or the unplug ends it), sees `closing`, and its last
// reference closes the descriptor.
ReportWriter::~ReportWriter() {
  bool stuck = false;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->closing = true;
    stuck = shared_->writing;
  }
  shared_->workArrived.notify_one();
  if (stuck) {
    worker_.detach();
  } else {
    worker_.join();  // idle: it only has to wake up and leave
  }
}

IoStatus ReportWriter::start(const std::uint8_t* report, std::size_t length) {
  if (shared_->file->gone()) return IoStatus::Gone;
  if (report == nullptr || length == 0 || length > kMaxReportSize) return IoStatus::Failed;
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->waiting.assign(report, report + length);
  shared_->hasWaiting = true;
  const std::uint64_t sequence = ++shared_->handedOver;
  shared_->workArrived.notify_one();
  const bool done =
      shared_->workDone.wait_for(lock, kStartGrace, [&] { return shared_->finished >= sequence; });
  return done ? shared_->lastResult : IoStatus::WouldBlock;
}

IoStatus ReportWriter::wait(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  const bool done = shared_->workDone.wait_until(
      lock, deadline, [&] { return shared_->finished >= shared_->handedOver; });
  return done ? shared_->lastResult : IoStatus::WouldBlock;
}

void ReportWriter::runWorker(const std::shared_ptr<Shared>& shared) {
  std::vector<std::uint8_t> report;  // the one being written; swapped with `waiting`
  std::unique_lock<std::mutex> lock(shared->mutex);
  for (;;) {
    shared->workArrived.wait(lock, [&] { return shared->closing || shared->hasWaiting; });
    // A report still waiting when the device is closed is dropped: nobody waits for it.
    if (shared->closing) return;
    report.swap(shared->waiting);
    shared->hasWaiting = false;
    const std::uint64_t sequence = shared->handedOver;
    shared->writing = true;
    lock.unlock();
    const IoStatus result = writeWhole(*shared->file, report);
    lock.lock();
    shared->writing = false;
    shared->finished = sequence;
    shared->lastResult = result;
    shared->workDone.notify_all();
  }
}

}  // namespace platform::hidraw
