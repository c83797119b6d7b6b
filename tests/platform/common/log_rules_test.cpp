// Qt's rule syntax as the Windows log sink reads it from QT_LOGGING_RULES.
#include <gtest/gtest.h>

#include "platform/log/log_rules.h"

namespace {

using logging::Category;
using logging::Level;

struct RuleCase {
  const char* rules;
  Category category;
  Level level;
  bool enabled;
};

class LogRules : public testing::TestWithParam<RuleCase> {};

TEST_P(LogRules, DecideWhichLinesAreWritten) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(logging::parseRules(c.rules).enabled(c.category, c.level), c.enabled)
      << "rules \"" << c.rules << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogRules,
    testing::Values(
        // Without rules: warnings only.
        RuleCase{"", Category::Device, Level::Warning, true},
        RuleCase{"", Category::Isp, Level::Debug, false},
        RuleCase{"", Category::Isp, Level::Info, false},
        // The switch for the trace that docs/architecture.md gives, for both categories.
        RuleCase{"quellpad.*.debug=true", Category::Device, Level::Debug, true},
        RuleCase{"quellpad.*.debug=true", Category::Isp, Level::Debug, true},
        RuleCase{"quellpad.*.debug=true", Category::Isp, Level::Info, false},
        // One category; a rule without a level covers all of them; the later rule wins.
        RuleCase{"quellpad.isp.debug=true", Category::Device, Level::Debug, false},
        RuleCase{"quellpad.isp=true", Category::Isp, Level::Info, true},
        RuleCase{"quellpad.*=true;quellpad.device.debug=false", Category::Device, Level::Debug,
                 false},
        RuleCase{"quellpad.*=true\nquellpad.device.debug=false", Category::Isp, Level::Debug, true},
        RuleCase{"*.warning=false", Category::Device, Level::Warning, false},
        // Malformed rules change nothing.
        RuleCase{"quellpad.*.debug=yes;=true;quellpad.isp.debug", Category::Isp, Level::Debug,
                 false},
        RuleCase{" quellpad.isp.debug = true ", Category::Isp, Level::Debug, true}));

}  // namespace
