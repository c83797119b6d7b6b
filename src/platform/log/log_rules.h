// Qt's logging-rule syntax for a sink without Qt (the Windows one): which categories and
// levels a QT_LOGGING_RULES text switches on.
#pragma once

#include <string>
#include <vector>

#include "platform/log.h"

namespace logging {

// "quellpad.device" or "quellpad.isp".
const char* categoryName(Category category);

// "debug", "info" or "warning", as the rules and the log's lines name the levels.
const char* levelName(Level level);

class Rules {
 public:
  // Whether a line is written: the last rule that matches decides; without one, warnings are
  // and the rest is not.
  bool enabled(Category category, Level level) const;

  struct Rule {
    std::string category;  // may end in '*' (a prefix) or be '*' alone
    std::string level;     // "debug", "info", "warning", or "*": every level
    bool on = false;
  };
  std::vector<Rule> rules;
};

// Rules separated by ';' or new lines, each "category[.level]=true|false"; malformed ones are
// left out.
Rules parseRules(const std::string& text);

}  // namespace logging
