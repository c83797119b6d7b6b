// The Windows updater's log file for support (--log FILE): its header, and a file that cannot
// be written.
#include "win32/support_log_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/version_text.h"

namespace {

std::string contentsOf(const std::string& path) {
  std::ifstream in(path);  // text mode: the file has Windows' line ends, as Notepad wants
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SupportLogFile, StartsWithTheTimeTheVersionAndTheFirmwareInPlaceOfWhatWasThere) {
  const std::string path = ::testing::TempDir() + "quellpad-support-log-test.log";
  {
    std::ofstream before(path);
    before << "a line of an earlier run\n";
  }
  std::string error;
  ASSERT_TRUE(win32ui::startSupportLog(path, error)) << error;
  const std::string text = contentsOf(path);
  std::remove(path.c_str());

  // "Log started 2026-12-19T15:04:05.123", then the text --version prints on Linux: the
  // version and each variant's firmware.
  unsigned year, month, day, hour, minute, second, millisecond;
  ASSERT_EQ(std::sscanf(text.c_str(), "Log started %4u-%2u-%2uT%2u:%2u:%2u.%3u", &year, &month,
                        &day, &hour, &minute, &second, &millisecond),
            7)
      << text;
  EXPECT_GE(year, 2024u);
  const std::size_t lineEnd = text.find('\n');
  ASSERT_NE(lineEnd, std::string::npos);
  EXPECT_EQ(text.substr(lineEnd + 1), versionText("quellpad-updater") + "\n");
  EXPECT_EQ(text.find("earlier run"), std::string::npos);
}

TEST(SupportLogFile, AFileThatCannotBeWrittenIsNamedInTheError) {
  const std::string path = ::testing::TempDir() + "no-such-folder\\quellpad.log";
  std::string error;
  EXPECT_FALSE(win32ui::startSupportLog(path, error));
  EXPECT_NE(error.find("the log file " + path + " could not be written"), std::string::npos)
      << error;
}

}  // namespace
