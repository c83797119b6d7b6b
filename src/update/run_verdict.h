// Whether an Update succeeded: one rule for every front end, decided kResultAfterRunMs after
// the run from the run's own result and from what is attached then.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kResultAfterRunMs = 5000;

enum class RunVerdict {
  Success,             // the run succeeded, the boot loader left, the controller is back
  RunFailed,           // the run itself failed (its record says at which step)
  StayedInBootLoader,  // the new firmware did not start
  ControllerNotBack,   // the boot loader left, but the controller is not back in normal use
};

// Success needs all three: the run succeeded, the boot loader has gone (the chip has
// restarted) and the controller is back in normal use.
RunVerdict judgeRun(bool updateOk, bool bootLoaderAttached, bool controllerAttached);

// "success", "runFailed", "stayedInBootLoader", "controllerNotBack": stable, for machines.
const char* runVerdictCode(RunVerdict verdict);
