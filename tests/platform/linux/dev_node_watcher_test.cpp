// The /dev watch over a folder of its own: nodes that come and go, the folder going away and
// coming back, and an overflowing event queue. inotify queues an event when the change is
// made, so each check reads what the kernel already holds.
#include "platform/linux/dev_node_watcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace platform::hidraw {
namespace {

namespace fs = std::filesystem;
using Kind = DeviceNotice::Kind;
using Notices = std::vector<std::pair<Kind, std::string>>;

class DevNodeWatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quellpad-devwatch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ + "/dev";
    fs::create_directory(folder_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void touch(const std::string& name) { std::ofstream(folder_ + "/" + name).put('x'); }
  Notices takeAll(DevNodeWatcher& watcher) {
    Notices taken;
    DeviceNotice notice;
    while (watcher.take(&notice)) taken.emplace_back(notice.kind, notice.path);
    return taken;
  }
  std::string node(const std::string& name) const { return folder_ + "/" + name; }

  std::string root_, folder_;
};

TEST_F(DevNodeWatcherTest, HidrawNodesThatComeChangeAndGoAreNoticed) {
  touch("hidraw3");  // present before the watch: not news
  DevNodeWatcher watcher(folder_.c_str());
  ASSERT_TRUE(watcher.watching());
  EXPECT_TRUE(takeAll(watcher).empty());

  touch("hidraw4");
  touch("hidrawx");  // not a hidraw node's name
  touch("tty0");
  ASSERT_EQ(chmod(node("hidraw3").c_str(), 0666), 0);  // a rule opened it to the user
  fs::remove(node("hidraw3"));
  fs::rename(node("hidraw4"), node("hidraw5"));
  EXPECT_EQ(takeAll(watcher), (Notices{{Kind::InterfaceArrival, node("hidraw4")},
                                       {Kind::InterfaceArrival, node("hidraw3")},
                                       {Kind::InterfaceRemoval, node("hidraw3")},
                                       {Kind::InterfaceRemoval, node("hidraw4")},
                                       {Kind::InterfaceArrival, node("hidraw5")}}));
}

TEST_F(DevNodeWatcherTest, AFolderThatGoesAndComesBackIsWatchedAgain) {
  touch("hidraw1");
  DevNodeWatcher watcher(folder_.c_str());
  ASSERT_TRUE(watcher.watching());

  // Moved away with its node: the node is gone from where the watch looks.
  fs::rename(folder_, root_ + "/old");
  EXPECT_EQ(takeAll(watcher), (Notices{{Kind::InterfaceRemoval, node("hidraw1")}}));
  // Changes in the folder moved away are not news.
  std::ofstream(root_ + "/old/hidraw9").put('x');
  EXPECT_TRUE(takeAll(watcher).empty());

  fs::create_directory(folder_);
  touch("hidraw2");
  Notices back = takeAll(watcher);
  EXPECT_EQ(back, (Notices{{Kind::InterfaceArrival, node("hidraw2")}}));
  touch("hidraw6");
  EXPECT_EQ(takeAll(watcher), (Notices{{Kind::InterfaceArrival, node("hidraw6")}}));

  // Removed outright, then made again with a node in it.
  fs::remove_all(folder_);
  Notices removed = takeAll(watcher);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (Notices{{Kind::InterfaceRemoval, node("hidraw2")},
                              {Kind::InterfaceRemoval, node("hidraw6")}}));
  fs::create_directory(folder_);
  touch("hidraw7");
  EXPECT_EQ(takeAll(watcher), (Notices{{Kind::InterfaceArrival, node("hidraw7")}}));
}

TEST_F(DevNodeWatcherTest, AnOverflowRechecksRemovalsAsWellAsArrivals) {
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  if (!(limitFile >> limit) || limit > 200000) GTEST_SKIP() << "queue limit " << limit;
  touch("hidraw1");
  touch("hidraw2");
  DevNodeWatcher watcher(folder_.c_str());
  ASSERT_TRUE(watcher.watching());

  // More events than the queue holds (two files in turn: the kernel merges an event with the
  // one before it if they are alike); the two changes after them are lost.
  touch("a");
  touch("b");
  for (long i = 0; i <= limit; ++i)
    ASSERT_EQ(chmod(node(i % 2 == 0 ? "a" : "b").c_str(), (i / 2) % 2 == 0 ? 0600 : 0644), 0);
  fs::remove(node("hidraw1"));
  touch("hidraw8");
  const Notices taken = takeAll(watcher);
  auto has = [&taken](Kind kind, const std::string& path) {
    for (const auto& notice : taken)
      if (notice.first == kind && notice.second == path) return true;
    return false;
  };
  EXPECT_TRUE(has(Kind::InterfaceRemoval, node("hidraw1")));
  EXPECT_TRUE(has(Kind::InterfaceArrival, node("hidraw8")));
  EXPECT_TRUE(has(Kind::InterfaceArrival, ""));  // and the window looks at everything
  EXPECT_FALSE(has(Kind::InterfaceRemoval, node("hidraw2")));
}

}  // namespace
}  // namespace platform::hidraw
