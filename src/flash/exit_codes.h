// What quellpad-flash tells its caller: the exit codes scripts test.
#pragma once

namespace flash {

enum ExitCode : int {
  kExitSuccess = 0,        // every controller updated (status: listed, all accessible)
  kExitUpdateFailed = 1,   // an update failed, or the build may not program (test firmware)
  kExitUsage = 2,          // the command line was not understood
  kExitNoBootLoader = 3,   // no boot loader came within the wait
  kExitNoPermission = 4,   // a controller is attached, but this user may not open it
  kExitInterrupted = 130,  // SIGINT, SIGTERM or SIGHUP (128 + SIGINT, as shells report it)
};

}  // namespace flash
