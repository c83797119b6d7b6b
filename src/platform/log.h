// The log of the device link and the ISP exchange: two categories, three levels, printf-style
// lines. Warnings show by default; the step-by-step trace is off until a front end or the
// environment turns it on.
//
// The layers above the platform write through these macros only, so that they compile for
// every system without a toolkit. Where the lines go is the sink's business, chosen by the
// build like a backend: on Linux Qt's logging categories ("quellpad.device", "quellpad.isp",
// switched with QT_LOGGING_RULES), on Windows standard error or a file and the debugger.
#pragma once

namespace logging {

enum class Category {
  Device,  // "quellpad.device": discovery, opening, transfers
  Isp,     // "quellpad.isp": ISP commands, replies, run steps
};

enum class Level { Debug, Info, Warning };

// Whether a line of this category and level would be written now. The macros ask first, so
// that a switched-off trace costs no formatting on the path of every exchange.
bool enabled(Category category, Level level);

// Writes one line (no trailing newline needed).
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 3, 4)))
#else
__attribute__((format(printf, 3, 4)))
#endif
void write(Category category, Level level, const char* format, ...);

// For a front end or a test that takes the lines itself: while a handler is set, every line
// of every level reaches it (already formatted) instead of the sink. Returns the one before.
using LineHandler = void (*)(Category category, Level level, const char* line);
LineHandler setLineHandler(LineHandler handler);

}  // namespace logging

inline constexpr logging::Category lcDevice = logging::Category::Device;
inline constexpr logging::Category lcIsp = logging::Category::Isp;

#define QUELLPAD_LOG(level, category, ...)                \
  do {                                                    \
    if (::logging::enabled((category), (level))) {        \
      ::logging::write((category), (level), __VA_ARGS__); \
    }                                                     \
  } while (false)

#define logDebug(category, ...) QUELLPAD_LOG(::logging::Level::Debug, category, __VA_ARGS__)
#define logInfo(category, ...) QUELLPAD_LOG(::logging::Level::Info, category, __VA_ARGS__)
#define logWarning(category, ...) QUELLPAD_LOG(::logging::Level::Warning, category, __VA_ARGS__)
