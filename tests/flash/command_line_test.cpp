// The command line of quellpad-flash: what each form means, and a usage error for the rest.
#include <gtest/gtest.h>

#include <ostream>

#include <sstream>

#include "flash/command_line.h"

namespace {

using flash::Options;
using Command = Options::Command;

// Splits at white space only and knows no quotes, so a case cannot hold an empty argument or one
// with a blank in it. An empty line gives no words at all, and "--wait=" stays one word.
std::vector<std::string> words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> result;
  for (std::string word; stream >> word;) result.push_back(word);
  return result;
}

// A line and the options it must give. The fields after `wait` have defaults, so a case names them
// only when it needs quiet, verbose or a log file.
struct Accepted {
  const char* line;
  Command command;
  bool json, probe, batch;
  // {} means that no wait was given, which is not the same as a wait of 0.
  std::optional<std::uint32_t> wait;
  bool quiet = false, verbose = false;
  const char* log = "";  // the log file, "" for none
};
// Test names show the case, not its bytes.
void PrintTo(const Accepted& c, std::ostream* os) {
  *os << c.line;
}

class AcceptedLine : public testing::TestWithParam<Accepted> {};

// Every field is compared, also those the line does not mention, so an option that sets something
// besides its own field is caught.
TEST_P(AcceptedLine, MeansWhatItSays) {
  const Accepted& c = GetParam();
  const flash::ParsedCommandLine parsed = flash::parseCommandLine(words(c.line));
  // Stops here on a refused line: comparing its options would only add noise to the parser's
  // message.
  ASSERT_EQ(parsed.error, "") << c.line;
  EXPECT_EQ(parsed.options.command, c.command) << c.line;
  EXPECT_EQ(parsed.options.json, c.json) << c.line;
  EXPECT_EQ(parsed.options.probe, c.probe) << c.line;
  EXPECT_EQ(parsed.options.batch, c.batch) << c.line;
  EXPECT_EQ(parsed.options.waitSeconds, c.wait) << c.line;
  EXPECT_EQ(parsed.options.quiet, c.quiet) << c.line;
  EXPECT_EQ(parsed.options.log.verbose, c.verbose) << c.line;
  EXPECT_EQ(parsed.options.log.file, c.log) << c.line;
}

// Options may stand before or after the command, and a value may follow a blank or "=". The waits
// 0 and 86400 are the ends of the accepted range. In "update --wait x -h" the help request wins
// over both the command and the bad number, and no wait is left set.
INSTANTIATE_TEST_SUITE_P(
    Flash, AcceptedLine,
    testing::Values(
        Accepted{"status", Command::Status, false, false, false, {}},
        Accepted{"status --json --probe", Command::Status, true, true, false, {}},
        Accepted{"--json status", Command::Status, true, false, false, {}},
        Accepted{"update", Command::Update, false, false, false, {}},
        Accepted{"update --wait 30 --json --batch", Command::Update, true, false, true, 30},
        Accepted{"update --wait=0", Command::Update, false, false, false, 0},
        Accepted{"update --wait 86400", Command::Update, false, false, false, 86400},
        Accepted{"--help", Command::Help, false, false, false, {}},
        Accepted{"update --wait x -h", Command::Help, false, false, false, {}},
        Accepted{"--version", Command::Version, false, false, false, {}},
        Accepted{"-V", Command::Version, false, false, false, {}},
        Accepted{"-v status", Command::Status, false, false, false, {}, false, true},
        Accepted{"update --verbose --log run.log",
                 Command::Update,
                 false,
                 false,
                 false,
                 {},
                 false,
                 true,
                 "run.log"},
        Accepted{"--log=run.log -q update",
                 Command::Update,
                 false,
                 false,
                 false,
                 {},
                 true,
                 false,
                 "run.log"},
        Accepted{"status --quiet --json", Command::Status, true, false, false, {}, true, false}));

// A line that must be refused. The reason must not be empty, since an empty text is found in any
// message and the case would then pass even for an accepted line.
struct Refused {
  const char* line;
  const char* reason;  // part of the message
};
// Test names show the case, not its bytes.
void PrintTo(const Refused& c, std::ostream* os) {
  *os << c.line;
}

class RefusedLine : public testing::TestWithParam<Refused> {};

// An accepted line fails here too: its error is empty and holds none of the reasons.
TEST_P(RefusedLine, IsAUsageErrorThatSaysWhy) {
  const Refused& c = GetParam();
  const flash::ParsedCommandLine parsed = flash::parseCommandLine(words(c.line));
  EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << c.line << ": " << parsed.error;
}

// 86401 is one past the longest wait accepted above, and 99999999999 does not fit in 32 bits; the
// message must quote either as it was typed. "-1" after "--wait" is taken as its value, not as an
// option. A missing value and an empty one after "=" get different messages for --wait, but the
// same one for --log.
INSTANTIATE_TEST_SUITE_P(
    Flash, RefusedLine,
    testing::Values(
        Refused{"", "no command"}, Refused{"--json", "no command"},
        Refused{"flash", "unknown command 'flash'"},
        Refused{"status update", "unexpected argument 'update'"},
        Refused{"status --wait 3", "--wait belongs to the update command"},
        Refused{"status --batch", "--batch belongs to the update command"},
        Refused{"update --probe", "--probe belongs to the status command"},
        Refused{"update --wait", "--wait needs a number"}, Refused{"update --wait -1", "not '-1'"},
        Refused{"update --wait 1.5", "not '1.5'"}, Refused{"update --wait 86401", "not '86401'"},
        Refused{"update --wait 99999999999", "not '99999999999'"},
        Refused{"update --wait=", "not ''"}, Refused{"update --force", "unknown option"},
        Refused{"update --log", "--log needs a file name"},
        Refused{"update --log=", "--log needs a file name"}, Refused{"-q -v status", "opposite"}));

// The exit codes are looked for with the line break and two blanks before them and a blank after,
// so that a digit elsewhere in the text does not count: "\n  1 " is not found in the line for 130.
TEST(HelpText, NamesEveryCommandOptionAndExitCode) {
  const std::string help = flash::helpText();
  for (const char* needed : {"status",    "update", "--json",    "--probe",    "--wait SECONDS",
                             "--batch",   "--help", "--version", "-V",         "-v",
                             "--verbose", "-q",     "--quiet",   "--log FILE", "\n  0 ",
                             "\n  1 ",    "\n  2 ", "\n  3 ",    "\n  4 ",     "\n  130 "})
    EXPECT_NE(help.find(needed), std::string::npos) << needed;
}

}  // namespace
