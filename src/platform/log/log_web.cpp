// The log's sink in the browser build: lines go to standard error, which is the console in a
// page and the terminal under Node. Switched as the other builds are, with Qt's rule syntax in
// QT_LOGGING_RULES (a page has no environment, so there warnings show and the trace is off).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/log/log_rules.h"
#include "platform/log/log_sink.h"

namespace logging::sink {
namespace {

const Rules& rules() {
  static const Rules loaded = [] {
    const char* text = std::getenv("QT_LOGGING_RULES");
    return text != nullptr ? parseRules(text) : Rules{};
  }();
  return loaded;
}

}  // namespace

bool enabled(Category category, Level level) {
  return rules().enabled(category, level);
}

void write(Category category, Level /*level*/, const char* line) {
  std::fprintf(stderr, "%s: %s\n", categoryName(category), line);
}

}  // namespace logging::sink
