// The worker of a --parallel run: one update of the boot loader it was handed, its events as
// JSON lines for its parent. Errors are events too; the parent tells a person about them.
#pragma once

#include <string>

#include "flash/command_line.h"
#include "flash/flash_output.h"

namespace flash {

// Runs the update of options.workerPath with signals going to it (SIGTERM ends the
// connection at once); returns the exit code. `out` gets the events.
int runWorker(const Options& options, const Output::Sink& out);

}  // namespace flash
