// What a system's log sink provides to the log's common part (log_dispatch.cpp): whether it
// takes a line, and taking it. Exactly one sink is compiled into a program.
#pragma once

#include "platform/log.h"

namespace logging::sink {

bool enabled(Category category, Level level);
void write(Category category, Level level, const char* line);

}  // namespace logging::sink
