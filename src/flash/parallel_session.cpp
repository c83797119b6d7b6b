/*
 * Runs one loop that looks for boot loaders, starts a worker for each free one, reads what the
 * workers write and collects them when they end. Text goes from a pipe through readFrom() to
 * take(), which keeps the result event; once the pipe has ended, reap() collects the process and
 * reportEnd() counts it. taken_ keeps a boot loader from being handed out twice. signalReceived()
 * only sets flags and passes SIGTERM on; run() acts on the flags in its next slice, and finish()
 * turns the counters into the exit code.
 */
#include "flash/parallel_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "core/updater_state.h"
#include "flash/error_codes.h"
#include "flash/exit_codes.h"
#include "flash/session.h"
#include "hid/hid_device.h"
#include "update/connect_sequence.h"
#include "words/words.h"

namespace flash {
namespace {

// How long the workers have to end their connections when this program ends.
constexpr std::chrono::seconds kWorkerEnd{30};

// The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x00000010
// it gives 32 ms.
bool passed(DWORD since, std::uint64_t milliseconds) {
  return GetTickCount() - since >= milliseconds;
}

bool isLoader(const platform::InterfaceAccess& entry) {
  return entry.vendorId == kLoaderVendorId && entry.productId == kLoaderProductId;
}

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", value);
  return text;
}

}  // namespace

bool ParallelSession::Place::holds(const platform::InterfaceAccess& entry) const {
  // When the port is known the path is not compared, so a boot loader that returns on the same
  // port under a new path is still the same place.
  return isLoader(entry) && (port.empty() ? entry.path == path : entry.port == port);
}

ParallelSession::ParallelSession(Options options, Output& output, WorkerLauncher& launcher)
    : options_(std::move(options)), output_(output), launcher_(launcher), board_(output) {
  output_.setOneLinePerRun(true);
}

ParallelSession::~ParallelSession() {
  for (auto& worker : workers_) {
    if (worker->running) kill(worker->pid, SIGTERM);  // each ends its connection
  }
  // A worker's end of its connection is bounded by its write's time-out; one that is stuck all
  // the same (a device that holds its write) must not hold this program up for ever.
  // The workers are real processes: real time, not the platform's clock (which the emulated
  // bus may hold still).
  const auto ended = [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; };
  // One deadline for all workers together, so the destructor's wait does not grow with their
  // number.
  const auto deadline = std::chrono::steady_clock::now() + kWorkerEnd;
  for (auto& worker : workers_) {
    if (!worker->running) continue;
    while (!ended(worker->pid) && std::chrono::steady_clock::now() < deadline) usleep(10000);
    // waitpid() gives 0 only while the child still runs. For one the loop above has already
    // collected it gives -1, which counts as ended too, so SIGKILL is not sent to a pid that is no
    // longer a worker's.
    if (!ended(worker->pid)) {
      kill(worker->pid, SIGKILL);
      waitpid(worker->pid, nullptr, 0);
    }
    if (worker->output >= 0) close(worker->output);
  }
}

int ParallelSession::running() const {
  return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                        [](const auto& worker) { return worker->running; }));
}

void ParallelSession::signalReceived(int signalNumber) {
  // Only a first SIGINT with workers running gets this gentle stage. A second one, another signal,
  // or a SIGINT while nothing runs falls through to the immediate stop.
  if (signalNumber == SIGINT && !finishThenStop_ && !stopNow_ && running() > 0) {
    finishThenStop_ = true;
    board_.print(
        words::tr("Ctrl-C: no new update starts; the running ones finish. Ctrl-C again ends "
                  "every boot-loader connection now."));
    return;
  }
  // The first signal to get this far decides the exit code; later ones do not replace it.
  if (endingSignal_ == 0) endingSignal_ = signalNumber;
  stopNow_ = true;
  stopWorkers();
}

void ParallelSession::stopWorkers() {
  for (auto& worker : workers_) {
    // stopSent limits each worker to one SIGTERM from here, however often the user presses Ctrl-C.
    if (!worker->running || worker->stopSent) continue;
    worker->stopSent = true;
    kill(worker->pid, SIGTERM);  // the worker ends its connection, as on any SIGTERM
  }
}

void ParallelSession::setDevice(const Place& place) {
  output_.setDevice({place.path, place.port, kLoaderVendorId, kLoaderProductId, {}, {}});
}

void ParallelSession::lookAndStart() {
  const std::vector<platform::InterfaceAccess> attached = platform::interfaceAccess();
  // A place is looked at again once what was there has left it and its worker has ended: a
  // controller that failed may still be in its boot loader, and one that succeeded has left.
  std::erase_if(taken_, [&](const Place& place) {
    // Without this test a boot loader that vanished and came back while its worker still runs
    // would be given a second worker.
    const bool busy = std::any_of(workers_.begin(), workers_.end(), [&](const auto& worker) {
      return worker->running && worker->place.path == place.path &&
             worker->place.port == place.port;
    });
    return !busy && std::none_of(attached.begin(), attached.end(),
                                 [&](const auto& entry) { return place.holds(entry); });
  });
  bool foundOne = false;
  for (const platform::InterfaceAccess& entry : attached) {
    if (!isLoader(entry)) continue;
    // Places added earlier in this same loop count as well, so two entries on one port lead to one
    // worker.
    if (std::any_of(taken_.begin(), taken_.end(),
                    [&](const Place& place) { return place.holds(entry); }))
      continue;
    const Place place{entry.path, entry.port};
    if (entry.access == platform::Access::Denied) {
      foundOne = true;
      taken_.push_back(place);
      ++denied_;
      const std::string hint = platform::accessHint();
      setDevice(place);
      output_.error(code::kNoPermission, entry.path,
                    {{"nodes", QJsonArray{QString::fromStdString(entry.path)}},
                     {"hint", QString::fromStdString(hint)}},
                    hint, {{}, platform::accessHint(words::language())});
      output_.clearDevice();
      continue;
    }
    // Claimed only to learn whether another program has it, and given up at once: the
    // worker claims it for its run.
    bool claimedElsewhere = false;
    const HANDLE handle =
        openClaimedHidPath(entry.path, kLoaderVendorId, kLoaderProductId, &claimedElsewhere);
    // With neither a handle nor a claim elsewhere, the open failed in some other way. Nothing is
    // recorded then, so a later look can try this boot loader again.
    if (handle != HANDLE{}) {
      CloseHandle(handle);
      foundOne = true;
      taken_.push_back(place);
      start(place);
    } else if (claimedElsewhere) {
      foundOne = true;
      taken_.push_back(place);
      ++inUse_;
      setDevice(place);
      output_.error(code::kLoaderInUse, entry.path, {{"inUse", true}});
      output_.clearDevice();
    }
  }
  // Set only after the loop, so that a run without --batch takes every boot loader of this look
  // and none of a later one. Those merely reported as denied or in use count as found too.
  if (foundOne) tookFirst_ = true;
}

void ParallelSession::start(const Place& place) {
  auto worker = std::make_unique<Worker>();
  worker->place = place;
  const std::string name = place.port.empty() ? place.path : place.port;
  worker->line = board_.add(name + "  " + ParallelBoard::bar(0));
  if (!board_.live() && !output_.json() && !output_.quiet())
    output_.passOn(name + "  updating " + place.path);
  const std::optional<StartedWorker> started = launcher_.launch({place.path, place.port});
  if (!started) {
    // pid is still -1 here, which kill() reads as every process this user may signal, so the
    // worker must not join the list as running. Its empty result makes reportEnd() count it as
    // failed and report it as lost.
    worker->running = false;
    workers_.push_back(std::move(worker));
    reportEnd(*workers_.back());
    return;
  }
  worker->pid = started->pid;
  worker->output = started->output;
  workers_.push_back(std::move(worker));
}

void ParallelSession::waitForOutput(int milliseconds) {
  std::vector<pollfd> fds;
  for (auto& worker : workers_)
    if (worker->output >= 0) fds.push_back({worker->output, POLLIN, 0});
  // With no pipe open this is a plain sleep for the slice. A poll() cut short by a signal still
  // goes on to the reads below.
  if (poll(fds.data(), fds.size(), milliseconds) < 0 && errno != EINTR) return;
  for (auto& worker : workers_) {
    if (worker->output >= 0) readFrom(*worker);
    // Tried again on each slice after the output has ended, since the process can outlive its pipe
    // by a moment.
    if (worker->running && worker->output < 0) reap(*worker);
  }
}

void ParallelSession::readFrom(Worker& worker) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(worker.output, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // The way out while the worker lives but has nothing more to say. It needs a read end that
    // does not block; otherwise one silent worker would hold up the whole loop.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {  // its end (or a pipe that broke, which ends nothing else)
      close(worker.output);
      worker.output = -1;
      return;
    }
    worker.pending.append(buffer, static_cast<std::size_t>(got));
    // A read can stop in the middle of a line, so the remainder waits in pending. Reads of "a\nb"
    // and then "c\n" hand on "a" and then "bc".
    for (std::size_t end; (end = worker.pending.find('\n')) != std::string::npos;) {
      const std::string line = worker.pending.substr(0, end);
      worker.pending.erase(0, end + 1);
      take(worker, line);
    }
  }
}

void ParallelSession::take(Worker& worker, const std::string& line) {
  const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
  if (event.isEmpty()) return;  // not one of its events: nothing a caller could read
  if (output_.json()) output_.passOn(line);
  const QString name = event["event"].toString();
  const std::string place = worker.place.port.empty() ? worker.place.path : worker.place.port;
  if (name == "progress") {
    board_.set(worker.line, place + "  " + ParallelBoard::bar(event["percent"].toInt()));
  } else if (name == "result") {
    // Kept until the process has been collected, when reportEnd() reads it. A later result event
    // would replace it.
    worker.result = event;
  }
}

void ParallelSession::reap(Worker& worker) {
  int status = 0;
  rusage usage{};
  // wait4() also yields the child's own peak memory. The exit status is not evaluated: the result
  // event alone decides between success and failure.
  const pid_t ended = wait4(worker.pid, &status, WNOHANG, &usage);
  if (ended == 0) return;  // its output has ended; the process is about to
  worker.running = false;
  // On -1 there is no child left to wait for and no usage to note, but the worker still ends here,
  // or run() would wait for it for ever.
  if (ended == worker.pid) peakKilobytes_.push_back(usage.ru_maxrss);
  reportEnd(worker);
}

namespace {

// A failed worker's words for a person: rebuilt in the user's language from the stable codes
// of its result, whose message stays English for scripts; that message when the codes are not
// ones this program knows.
std::string failureWords(const QJsonObject& result) {
  // An empty result, from a worker that never started or ended without one, has no message and
  // gets the words for a lost worker.
  if (!result.contains("message")) return words::trText(code::kWorkerLost.words);
  const std::optional<std::string> rebuilt = personWordsOfFailure(
      result["code"].toString().toStdString(), result["stepCode"].toString().toStdString(),
      result.contains("step"), std::uint32_t(result["bytesAcknowledged"].toInteger()));
  return rebuilt ? *rebuilt : result["message"].toString().toStdString();
}

}  // namespace

void ParallelSession::reportEnd(Worker& worker) {
  const std::string place = worker.place.port.empty() ? worker.place.path : worker.place.port;
  const QString result = worker.result["result"].toString();
  // Anything but success counts as failed, an interrupted update included: results of success,
  // interrupted and none give one updated and two failed.
  const bool ok = result == "success";
  (ok ? updated_ : failed_) += 1;
  if (worker.result.isEmpty()) {
    setDevice(worker.place);
    output_.error(code::kWorkerLost, worker.place.path);
    output_.clearDevice();
  }
  std::string text = place;
  const std::string identification = worker.result["identification"].toString().toStdString();
  text += "  " + (identification.empty() ? std::string("?") : identification);
  text += "  " + words::format(
                     words::tr("variant {number}"),
                     {words::Value("number", worker.result.contains("variant")
                                                 ? std::to_string(worker.result["variant"].toInt())
                                                 : std::string("?"))});
  if (ok)
    text += "  " + std::string(words::tr("success"));
  else if (result == "interrupted")
    text += "  " + std::string(words::tr("interrupted"));
  else
    text += "  " + words::format(words::tr("failed: {error}"),
                                 {words::Value("error", failureWords(worker.result))});
  if (worker.result.contains("seconds"))
    text += "  " + seconds(worker.result["seconds"].toDouble());
  if (board_.live())
    board_.set(worker.line, text);
  else if (!output_.json() && !output_.quiet())
    output_.passOn(text);
}

int ParallelSession::run() {
  if (refusedForTestFirmware(output_)) return kExitUpdateFailed;
  watch_ = std::make_unique<DeviceWatch>();
  // Moved forward on every slice in which a worker runs, so waitSeconds measures only the time
  // since the last one ended, or since the start.
  DWORD idleSince = GetTickCount();
  DWORD lastLook = idleSince;
  bool look = true;
  bool announced = false;
  for (;;) {
    // Device notices are taken on every slice, also when no look follows: a burst of
    // restarts must not fill their queue.
    if (watch_->takeChange() || passed(lastLook, Session::kLookAgainMs)) look = true;
    // Without --batch the looking stops at the first find. A look that falls due while none may
    // start stays pending in look.
    const bool mayStart = !stopNow_ && !finishThenStop_ && (options_.batch || !tookFirst_);
    if (look && mayStart) {
      look = false;
      lastLook = GetTickCount();
      lookAndStart();
      // Said once at most, and only after a look that found nothing, so a run whose boot loaders
      // are already attached never claims to be waiting.
      if (!tookFirst_ && !announced) {
        announced = true;
        QJsonObject fields{{"controllerAttached", false}};
        if (options_.waitSeconds) fields.insert("waitSeconds", int(*options_.waitSeconds));
        output_.event("waiting", fields, {});
        board_.print(words::tr("Waiting for boot loaders."));
      }
    }
    waitForOutput(static_cast<int>(Session::kSliceMs));
    QCoreApplication::processEvents();  // signals, device notices
    // None of the exits below is tested while a worker runs. That is what lets running updates
    // finish after a Ctrl-C and leaves finish() with final counts.
    if (running() > 0) {
      idleSince = GetTickCount();
      continue;
    }
    if (stopNow_ || finishThenStop_) break;
    if (!options_.batch && tookFirst_) break;
    if (options_.waitSeconds && passed(idleSince, std::uint64_t{*options_.waitSeconds} * 1000))
      break;
  }
  return finish();
}

int ParallelSession::finish() {
  const bool interrupted = stopNow_ || finishThenStop_;
  // Boot loaders that were in use or denied have had their own error, so this one is left for a
  // run that met none.
  if (!interrupted && workers_.empty() && inUse_ == 0 && denied_ == 0)
    output_.error(code::kNoBootLoader, std::to_string(options_.waitSeconds.value_or(0)) + " s");
  if (interrupted && workers_.empty()) output_.error(code::kInterruptedWaiting, {});
  output_.event("summary",
                {{"updated", updated_}, {"failed", failed_}, {"interrupted", interrupted}},
                words::format(words::tr("Parallel: {updated} updated, {failed} failed."),
                              {words::Value("updated", std::to_string(updated_)),
                               words::Value("failed", std::to_string(failed_))}));
  // The order of these tests ranks the outcomes: two updated, one failed and one in use give
  // kExitUpdateFailed, and success needs at least one update with nothing failed, in use or
  // denied.
  if (interrupted) return exitCodeForSignal(endingSignal_);
  if (failed_ > 0) return kExitUpdateFailed;
  if (inUse_ > 0) return kExitLoaderInUse;
  if (denied_ > 0) return kExitNoPermission;
  if (updated_ == 0) return kExitNoBootLoader;
  return kExitSuccess;
}

}  // namespace flash
