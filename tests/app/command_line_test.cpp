// The updater's command line: what it answers, what it passes to Qt, what it refuses.
#include "app/command_line.h"

#include "frontend/version_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct ArgumentsCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  int status;                          // -1: the window starts
  const char* out;                     // a part of what goes to stdout ("" for nothing)
  const char* err;                     // a part of what goes to stderr ("" for nothing)
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandLine : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLine, AnswersPassesOnOrRefuses) {
  const ArgumentsCase& c = GetParam();
  std::vector<const char*> argv = {"quellpad-updater"};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  std::ostringstream out;
  std::ostringstream err;
  const std::optional<int> status =
      handleCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
  EXPECT_EQ(status.value_or(-1), c.status);
  if (*c.out == '\0') {
    EXPECT_EQ(out.str(), "");
  } else {
    EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
  }
  if (*c.err == '\0') {
    EXPECT_EQ(err.str(), "");
  } else {
    EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
  }
}

const ArgumentsCase kCases[] = {
    {"Nothing", {}, -1, "", ""},
    {"Help", {"--help"}, 0, "--version", ""},
    {"ShortHelp", {"-h"}, 0, "QUELLPAD_ALLOW_TEST_FIRMWARE=1", ""},
    {"Version", {"--version"}, 0, "quellpad-updater " QUELLPAD_VERSION, ""},
    {"ShortVersion", {"-V"}, 0, "Memo6.hex", ""},
    {"Verbose", {"-v"}, -1, "", ""},
    {"LongOptionsForTheLog", {"--verbose", "--log", "updater.log"}, -1, "", ""},
    {"Quiet", {"-q"}, -1, "", ""},
    {"QuietAndVerbose", {"--quiet", "-v"}, 2, "", "opposite"},
    {"LogWithoutItsFile", {"--log"}, 2, "", "'--log'"},
    {"HelpWinsOverWhatFollows", {"--help", "--bogus"}, 0, "Usage:", ""},
    {"QtOptionWithValue", {"-platform", "offscreen"}, -1, "", ""},
    {"QtOptionWithTwoDashes", {"--platform", "offscreen", "-reverse"}, -1, "", ""},
    {"QtOptionWithEquals", {"-style=fusion"}, -1, "", ""},
    {"QtOptionThenVersion", {"-style", "fusion", "--version"}, 0, "variant 17", ""},
    {"UnknownOption", {"--bogus"}, 2, "", "unknown option or argument '--bogus'"},
    {"UnknownShortOption", {"-x"}, 2, "", "'-x'"},
    {"Argument", {"firmware.hex"}, 2, "", "'firmware.hex'"},
    {"QtOptionWithoutItsValue", {"-platform"}, 2, "", "'-platform'"},
    {"UnknownAfterQtOption", {"-platform", "offscreen", "--bogus"}, 2, "", "'--bogus'"},
    {"LoneDash", {"-"}, 2, "", "'-'"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the window's start takes from the line: the log's destination and the quiet request.
TEST(CommandLineOptions, ReachTheStart) {
  const char* argv[] = {"quellpad-updater", "-platform", "offscreen", "-v", "--log=support.log"};
  std::ostringstream out, err;
  UpdaterOptions options;
  EXPECT_FALSE(handleCommandLine(5, argv, out, err, &options).has_value()) << err.str();
  EXPECT_TRUE(options.log.verbose);
  EXPECT_EQ(options.log.file, "support.log");
  EXPECT_FALSE(options.quiet);
  const char* quiet[] = {"quellpad-updater", "--quiet"};
  EXPECT_FALSE(handleCommandLine(2, quiet, out, err, &options).has_value()) << err.str();
  EXPECT_TRUE(options.quiet);
  EXPECT_FALSE(options.log.verbose);
  EXPECT_EQ(options.log.file, "");
}

// One line per variant: its size, the checksum the variant table expects the boot loader to
// report, and that it is the test firmware (the suite runs on the repository's texts).
TEST(VersionText, SaysPerVariantWhatTheBuildCarries) {
  const std::string text = versionText("quellpad-updater");
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "quellpad-updater " QUELLPAD_VERSION " (test firmware)");
  for (const char* line : {"variant 8   Memo5.hex   82316 bytes  expected checksum 0x2D7B",
                           "variant 15  Memo6.hex   82180 bytes  expected checksum 0xEB1A",
                           "variant 16  Memo2.hex   82316 bytes  expected checksum 0x2E08",
                           "variant 17  Memo7.hex   82180 bytes  expected checksum 0xEBA5"}) {
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    const std::string rest = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(rest.find("test firmware"), std::string::npos) << rest;
  }
}

}  // namespace
