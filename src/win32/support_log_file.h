// The log for support on Windows (--log FILE): the file starts, as on Linux, with the time,
// the program's version and the firmware the build carries; the log's lines follow (the
// sink appends them, see platform/log).
#pragma once

#include <string>

namespace win32ui {

// Writes the file's header, replacing what the file held. False, with the reason in
// `error` ("the log file F could not be written (...)"), when it cannot be written.
bool startSupportLog(const std::string& path, std::string& error);

// Says why the program cannot start with that log: on standard error, and in a message box,
// since a window program mostly has no console to say it on.
void tellSupportLogFailure(const std::string& error);

}  // namespace win32ui
