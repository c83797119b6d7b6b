// What quellpad-flash tells its caller: the exit codes scripts test.
#pragma once

namespace flash {

enum ExitCode : int {
  kExitSuccess = 0,       // every controller updated (status: listed, all accessible)
  kExitUpdateFailed = 1,  // an update failed, or the build may not program (test firmware)
  kExitUsage = 2,         // the command line was not understood
  kExitNoBootLoader = 3,  // no boot loader came within the wait
  kExitNoPermission = 4,  // a controller is attached, but this user may not open it
  kExitLoaderInUse = 5,   // another program holds the boot loader: nothing was sent to it
  // Ended by a signal: 128 + its number, as shells report it.
  kExitHangUp = 129,       // SIGHUP
  kExitInterrupted = 130,  // SIGINT (Ctrl-C)
  kExitTerminated = 143,   // SIGTERM
};

// The code for the program ended by `signalNumber` (SIGINT, SIGTERM, SIGHUP); Ctrl-C for any
// other, and also when a batch or a parallel run ends after a first Ctrl-C.
ExitCode exitCodeForSignal(int signalNumber);

}  // namespace flash
