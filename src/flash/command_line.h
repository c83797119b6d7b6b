// The command line of quellpad-flash.
//
//   quellpad-flash [-v | -q] [--log FILE] status [--json] [--probe]
//   quellpad-flash [-v | -q] [--log FILE] update [--wait SECONDS] [--json] [--batch] [--parallel]
//   quellpad-flash --help | --version
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontend/support_log.h"

namespace flash {

struct Options {
  enum class Command { Help, Version, Status, Update };
  Command command = Command::Help;
  bool json = false;      // one JSON object per line for each event
  bool probe = false;     // status: ask each boot loader for its version and identification
  bool batch = false;     // update: one controller after the other until interrupted
  bool parallel = false;  // update: every boot loader at once, each by a worker process of its own
  // update, internal: this process is the worker of a --parallel run for the boot loader at
  // `workerPath` (on `workerPort`, "" where ports cannot be told); it prints JSON events for
  // its parent and waits for nothing.
  std::string workerPath;
  std::string workerPort;
  std::optional<std::uint32_t> waitSeconds;  // update: none means until interrupted
  bool quiet = false;                        // errors only (scripts still get JSON events)
  SupportLogRequest log;                     // -v/--verbose, --log FILE
  std::string language;                      // --language CODE; empty: the environment's
};

inline constexpr std::uint32_t kLongestWaitSeconds = 86400;

struct ParsedCommandLine {
  Options options;
  std::string error;  // empty when the command line was understood
};

// `arguments` without the program's name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// In the process's language (words::useLanguage); the usage lines and option names stay as they
// are.
std::string helpText();

}  // namespace flash
