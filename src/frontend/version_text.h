// What `--version` prints in both programs: the program's version and, per variant, the
// firmware the build carries. The log for support starts with the same text.
#pragma once

#include <string>
#include <string_view>

// The program's version as the build set it, e.g. "3.0.0".
std::string_view programVersion();

// "<program> <version> [(test firmware)]", then one line per variant with the firmware text's
// name, size, the checksum the boot loader reports after programming it, and whether it is
// test firmware.
std::string versionText(std::string_view program);

// Said to a person at start when the build carries test firmware (the log says it as well):
// that no controller can run it, and whether updates are refused; in the process's language.
std::string testFirmwareSentence();
