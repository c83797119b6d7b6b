// The log's common part: formats a line once and hands it to the line handler, if one is set,
// or to the system's sink.
#include <cstdarg>
#include <cstdio>

#include "platform/log.h"
#include "platform/log/log_sink.h"

namespace logging {
namespace {

LineHandler lineHandler = nullptr;

}  // namespace

LineHandler setLineHandler(LineHandler handler) {
  LineHandler previous = lineHandler;
  lineHandler = handler;
  return previous;
}

bool enabled(Category category, Level level) {
  return lineHandler != nullptr || sink::enabled(category, level);
}

void write(Category category, Level level, const char* format, ...) {
  // A line of the trace is short; a longer one is cut rather than allocated for.
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (lineHandler != nullptr) {
    lineHandler(category, level, line);
  } else {
    sink::write(category, level, line);
  }
}

}  // namespace logging
