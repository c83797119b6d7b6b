// The harness's child processes: nothing a test started outlives it, also what the program it
// started has started in turn and never exec'd, whether the program ends by itself or is ended.
#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using e2e::ChildProcess;
using e2e::Clock;
using namespace std::chrono_literals;

// True once the process has ended (gone, or a zombie that whoever inherited it has yet to
// reap), within `limit`.
bool endedWithin(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // "pid (comm) S ...": the state follows the last parenthesis.
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

struct EndCase {
  const char* name;
  bool leaderEndsItself;  // the program exits, leaving its child; else the harness ends it
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class ChildProcessEnd : public testing::TestWithParam<EndCase> {};

TEST_P(ChildProcessEnd, WhatTheProgramLeftInItsGroupEndsWithIt) {
  // The shell starts a sleeper in its own process group (no job control) and tells its number.
  const std::string script =
      GetParam().leaderEndsItself ? "sleep 300 & echo $!; read line" : "sleep 300 & echo $!; wait";
  pid_t sleeper = -1;
  {
    ChildProcess shell(e2e::Launch{{"/bin/sh", "-c", script}, e2e::currentEnvironment(), "", true});
    sleeper = std::stoi(shell.readOutput(Clock::now() + 10s, /*firstLine=*/true));
    ASSERT_GT(sleeper, 1);
    ASSERT_EQ(kill(sleeper, 0), 0) << "the sleeper should run while the shell does";
    if (GetParam().leaderEndsItself) {
      shell.sendSignal(SIGTERM);  // the shell ends; its sleeper would live on
      int status = 0;
      ASSERT_TRUE(shell.waitForExit(Clock::now() + 10s, &status));
    }
  }
  EXPECT_TRUE(endedWithin(sleeper, 10s)) << "pid " << sleeper << " outlived the harness";
  kill(sleeper, SIGKILL);  // never leave it behind, whatever the test found
}

INSTANTIATE_TEST_SUITE_P(Ends, ChildProcessEnd,
                         testing::Values(EndCase{"TheHarnessEndsIt", false},
                                         EndCase{"ItEndsByItself", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A tool that does not finish in time is killed, and the message says where it was: a hang in
// CI then names its place (gdb attached to it for a moment).
TEST(RunTool, OneThatHangsIsEndedAndSaysWhereItHung) {
  if (access("/usr/bin/gdb", X_OK) != 0) GTEST_SKIP() << "no gdb here";
  try {
    e2e::runTool({"/bin/sleep", "300"}, e2e::currentEnvironment(), 1s);
    FAIL() << "a sleep of 300 s finished within 1 s";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("/bin/sleep did not finish within 1000 ms"), std::string::npos)
        << message;
    EXPECT_NE(message.find("where /bin/sleep is (gdb)"), std::string::npos) << message;
    EXPECT_NE(message.find("__libc_start_main"), std::string::npos) << message;
  }
}

}  // namespace
