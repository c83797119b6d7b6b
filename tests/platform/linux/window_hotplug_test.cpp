// The updater's window over the Linux backend, against devices that umockdev plugs in and
// out: the screen follows what is attached, whichever way hot-plugging reaches the backend
// (the udev monitor, or /dev watched with inotify when QUELLPAD_HOTPLUG=inotify).
//
// The soak plugs and unplugs a mix of controllers, boot loaders, an unrelated HID device and
// a non-HID USB device, several attached at once; after every event the window must show the
// screen that the presence rules give for what is attached, and at the end it holds no more
// descriptors than at the start. QUELLPAD_SOAK_EVENTS sets the number of events (`make soak`
// runs 1,000), QUELLPAD_SOAK_SEED the sequence.
#include <malloc.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/updater_state.h"
#include "platform/platform.h"
#include "ui/main_form.h"
#include "umockdev_hid.h"

namespace {

using Clock = std::chrono::steady_clock;
using umockdev_hid::Testbed;

enum class Screen { Ready, ResetKey, PlugIn };
const char* name(Screen screen) {
  switch (screen) {
    case Screen::Ready:
      return "Ready";
    case Screen::ResetKey:
      return "Reset-key";
    case Screen::PlugIn:
      return "Plug-in";
  }
  return "?";
}

enum class Kind { Pad, Loader, OtherHid, NonHidUsb };
struct Ids {
  std::uint16_t vendor, product;
};
constexpr Ids kIds[] = {{0x054C, 0x05C4}, {0x0416, 0xA316}, {0x046D, 0xC52B}, {0x0781, 0x5567}};

// Descriptors of this process, by what a leak of the updater would show in: pty slaves (the
// faked hidraw nodes it opens) and everything that is not a socket or a pty master (the
// updater's own files, timers, inotify). The test bed's sockets and pty masters grow with
// every node it makes and are left out.
struct Descriptors {
  int nodes = 0;
  int other = 0;
  bool operator==(const Descriptors&) const = default;
};
Descriptors countDescriptors() {
  Descriptors counted;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return counted;
  const int own = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    struct stat info {};
    if (fd == own || fstat(fd, &info) != 0 || S_ISSOCK(info.st_mode)) continue;
    const bool pty =
        S_ISCHR(info.st_mode) && major(info.st_rdev) >= 136 && major(info.st_rdev) <= 143;
    const bool ptmx = S_ISCHR(info.st_mode) && major(info.st_rdev) == 5 && minor(info.st_rdev) == 2;
    if (pty)
      ++counted.nodes;
    else if (!ptmx)
      ++counted.other;
  }
  closedir(directory);
  return counted;
}

class WindowOverHidraw : public ::testing::Test {
 protected:
  void SetUp() override { resetUpdaterState(); }
  void TearDown() override {
    if (form_) form_->close();
    form_.reset();
    for (auto& [kind, devices] : attached_)
      while (!devices.empty()) unplug(kind);
  }

  void start() {
    form_ = std::make_unique<TForm1>();
    ASSERT_GE(DeviceChangeFd(), 0) << "no hot-plug method at all";
  }

  void plug(Kind kind) {
    const Ids ids = kIds[static_cast<int>(kind)];
    attached_[kind].push_back(
        kind == Kind::NonHidUsb
            ? Testbed::instance().addUsbDevice(ids.vendor, ids.product)
            : Testbed::instance().addHidraw(
                  ids.vendor, ids.product,
                  [](const std::uint8_t*, std::size_t) { return std::vector<std::uint8_t>{}; }));
  }
  // Unplugs the one of that kind plugged in first. `beforeEntriesGo`: see removeHidraw.
  void unplug(Kind kind, const std::function<void()>& beforeEntriesGo = {}) {
    std::vector<std::string>& devices = attached_[kind];
    if (kind == Kind::NonHidUsb)
      Testbed::instance().removeUsbDevice(devices.front());
    else
      Testbed::instance().removeHidraw(devices.front(), beforeEntriesGo);
    devices.erase(devices.begin());
  }
  std::size_t count(Kind kind) { return attached_[kind].size(); }
  const std::string& oldest(Kind kind) { return attached_[kind].front(); }

  Screen shown() const {
    if (state.deviceHandle != HANDLE{} && !form_->Button3->isHidden() &&
        !form_->image(6)->isHidden() && !form_->image(14)->isHidden())
      return Screen::Ready;
    if (!form_->image(18)->isHidden()) return Screen::ResetKey;
    return Screen::PlugIn;
  }
  bool looksLike(Screen screen) const {
    const bool offered = !form_->Button3->isHidden() && form_->Button3->isEnabled();
    const bool open = state.deviceHandle != HANDLE{};
    switch (screen) {
      case Screen::Ready:
        return open && offered && !form_->image(6)->isHidden() && !form_->image(14)->isHidden();
      case Screen::ResetKey:
        return !open && !offered && !form_->image(18)->isHidden() && form_->image(14)->isHidden();
      case Screen::PlugIn:
        // Image2 comes with the next tick of the animation.
        return !open && !offered && !form_->image(2)->isHidden() && form_->image(14)->isHidden();
    }
    return false;
  }

  // Lets the window take the device-change messages that are waiting.
  void takeMessages() {
    for (;;) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      pollfd entry{DeviceChangeFd(), POLLIN, 0};
      if (::poll(&entry, 1, 0) <= 0) return;
    }
  }

  // Lets the window take every device-change message the last event caused (they are all
  // waiting on its descriptor by the time the test bed's call returns), then waits for the
  // screen. The deadline only bounds a failure: a slow machine takes longer, never fails.
  bool settlesOn(Screen expected) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      pollfd entry{DeviceChangeFd(), POLLIN, 0};
      const bool messagesWaiting = ::poll(&entry, 1, 0) > 0;
      if (!messagesWaiting && looksLike(expected)) return true;
      if (Clock::now() > deadline) return false;
      if (!messagesWaiting) ::poll(nullptr, 0, 5);
    }
  }

  std::unique_ptr<TForm1> form_;
  std::map<Kind, std::vector<std::string>> attached_;
};

// Plug in the controller, start its boot loader (the controller goes, the boot loader
// comes), unplug the boot loader.
TEST_F(WindowOverHidraw, FollowsPlugResetKeyReadyAndUnplug) {
  start();
  ASSERT_TRUE(settlesOn(Screen::PlugIn)) << name(shown());
  plug(Kind::Pad);
  ASSERT_TRUE(settlesOn(Screen::ResetKey)) << name(shown());
  unplug(Kind::Pad);
  ASSERT_TRUE(settlesOn(Screen::PlugIn)) << name(shown());
  plug(Kind::Loader);
  ASSERT_TRUE(settlesOn(Screen::Ready)) << name(shown());
  unplug(Kind::Loader);
  EXPECT_TRUE(settlesOn(Screen::PlugIn)) << name(shown());
  EXPECT_EQ(countDescriptors().nodes, 0);
}

// The presence rules of the window, kept apart from its code: what the screen must be after
// an event, given the screen before it and what is attached now.
Screen presence(std::size_t loaders, std::size_t pads) {
  return loaders > 0 ? Screen::Ready : pads > 0 ? Screen::ResetKey : Screen::PlugIn;
}
Screen afterEvent(Screen before, bool arrival, bool messageSent, std::size_t loaders,
                  std::size_t pads) {
  if (!messageSent) return before;
  const bool handleOpen = before == Screen::Ready;
  if (arrival) return handleOpen ? before : presence(loaders, pads);
  if (handleOpen) return presence(loaders, pads);
  return loaders == 0 && pads == 0 ? Screen::PlugIn : before;
}

std::size_t fromEnvironment(const char* variable, std::size_t fallback) {
  const char* text = std::getenv(variable);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : fallback;
}

TEST_F(WindowOverHidraw, Soak) {
  const std::size_t events = fromEnvironment("QUELLPAD_SOAK_EVENTS", 40);
  const std::size_t seed = fromEnvironment("QUELLPAD_SOAK_SEED", 12);
  const char* method = std::getenv("QUELLPAD_HOTPLUG");
  const bool inotify = method != nullptr && std::strcmp(method, "inotify") == 0;
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));

  start();
  ASSERT_TRUE(settlesOn(Screen::PlugIn));
  const Descriptors atStart = countDescriptors();
  const std::size_t heapAtStart = mallinfo2().uordblks;
  const auto began = Clock::now();

  Screen expected = Screen::PlugIn;
  const auto step = [&](std::size_t number, Kind kind, bool arrival) {
    // A HID device that goes reaches the window while its node is still listed, as when two
    // go at once: the window's walk opens the node that is going away, and the node leaves
    // the list while the walk asks it for its attributes.
    if (arrival) {
      plug(kind);
    } else {
      if (kind != Kind::NonHidUsb) Testbed::instance().vanishOnAttributesQuery(oldest(kind));
      unplug(kind, [this] { takeMessages(); });
    }
    // A USB device without HID brings no interface message; the /dev watch sees no removal
    // of it either.
    const bool messageSent = kind != Kind::NonHidUsb || (!arrival && !inotify);
    expected = afterEvent(expected, arrival, messageSent, count(Kind::Loader), count(Kind::Pad));
    ASSERT_TRUE(settlesOn(expected))
        << "event " << number << ": " << (arrival ? "plugged " : "unplugged ")
        << static_cast<int>(kind) << "; loaders " << count(Kind::Loader) << ", pads "
        << count(Kind::Pad) << "; expected " << name(expected) << ", shown " << name(shown());
  };

  for (std::size_t number = 0; number < events; ++number) {
    const Kind kind = static_cast<Kind>(random() % 4);
    // At most two of a kind at once; otherwise plug and unplug alike.
    const bool arrival = count(kind) == 0 || (count(kind) < 2 && random() % 2 == 0);
    step(number, kind, arrival);
    if (HasFatalFailure()) return;
  }
  // The end: exactly one boot loader attached, the Ready screen.
  for (Kind kind : {Kind::Pad, Kind::OtherHid, Kind::NonHidUsb})
    while (count(kind) > 0) step(events, kind, false);
  while (count(Kind::Loader) > 1) step(events, Kind::Loader, false);
  if (count(Kind::Loader) == 0) step(events, Kind::Loader, true);
  if (HasFatalFailure()) return;
  ASSERT_EQ(shown(), Screen::Ready);

  const Descriptors atEnd = countDescriptors();
  const long heapGrowth = static_cast<long>(mallinfo2().uordblks) - static_cast<long>(heapAtStart);
  EXPECT_EQ(atEnd.nodes, atStart.nodes + 1) << "only the boot loader's handle may be open";
  // Fewer is fine: some of the process's own descriptors (GLib's, the test bed's) come and go.
  EXPECT_LE(atEnd.other, atStart.other);
  form_->close();
  form_.reset();
  EXPECT_EQ(countDescriptors().nodes, 0);
  EXPECT_LE(countDescriptors().other, atStart.other);
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  std::printf(
      "soak: %zu events (seed %zu, %s) in %.1f s; descriptors at start %d/%d, at end "
      "%d/%d (nodes/other); heap in use %+ld bytes (%.0f per event), the test bed's "
      "own records included\n",
      events, seed, inotify ? "inotify" : "udev monitor", seconds, atStart.nodes, atStart.other,
      atEnd.nodes, atEnd.other, heapGrowth,
      static_cast<double>(heapGrowth) / static_cast<double>(events));
}

}  // namespace

int main(int argc, char** argv) {
  // The test bed first: the udev monitor and the /dev watch must be made inside it.
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
