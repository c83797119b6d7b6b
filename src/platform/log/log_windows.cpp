// The log's sink on Windows: lines go to standard error, or to the file that QUELLPAD_LOG_FILE
// names, and always to the debugger (OutputDebugString).
//
// It is switched as the Linux build is, with Qt's rule syntax in QT_LOGGING_RULES: rules
// separated by ';' or new lines, each "category.level=true|false" with '*' standing for any
// category part or level, later rules winning ("quellpad.*.debug=true" turns the trace on).
// Without rules, warnings show and the trace is off.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/log/log_sink.h"
#include "platform/log/log_rules.h"

namespace logging::sink {
namespace {

struct Settings {
  Rules rules;
  std::FILE* out = stderr;
};

const Settings& settings() {
  static const Settings loaded = [] {
    Settings s;
    if (const char* text = std::getenv("QT_LOGGING_RULES")) s.rules = parseRules(text);
    if (const char* file = std::getenv("QUELLPAD_LOG_FILE"); file != nullptr && *file != '\0') {
      if (std::FILE* opened = std::fopen(file, "a")) s.out = opened;
    }
    return s;
  }();
  return loaded;
}

}  // namespace

bool enabled(Category category, Level level) {
  return settings().rules.enabled(category, level);
}

void write(Category category, Level level, const char* line) {
  const std::string text = std::string(categoryName(category)) + ": " + line + "\n";
  if (settings().out == stderr) {
    std::fputs(text.c_str(), stderr);
  } else {
    // A file for support: each line with its time and level, as the Linux programs write it.
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::fprintf(settings().out, "%02u:%02u:%02u.%03u %s %s: %s\n", now.wHour, now.wMinute,
                 now.wSecond, now.wMilliseconds, categoryName(category), levelName(level), line);
  }
  std::fflush(settings().out);
  OutputDebugStringA(text.c_str());
}

}  // namespace logging::sink
