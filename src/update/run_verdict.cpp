/*
 * Reduces three yes-or-no facts to one verdict by testing them in a fixed order, where the first
 * test that fails decides, and gives each verdict its text code.
 */
#include "update/run_verdict.h"

RunVerdict judgeRun(bool updateOk, bool bootLoaderAttached, bool controllerAttached) {
  if (!updateOk) return RunVerdict::RunFailed;
  // Comes before the controller test, so a boot loader still attached decides even when the
  // controller is missing too.
  if (bootLoaderAttached) return RunVerdict::StayedInBootLoader;
  if (!controllerAttached) return RunVerdict::ControllerNotBack;
  return RunVerdict::Success;
}

const char* runVerdictCode(RunVerdict verdict) {
  switch (verdict) {
    case RunVerdict::Success:
      return "success";
    case RunVerdict::RunFailed:
      return "runFailed";
    case RunVerdict::StayedInBootLoader:
      return "stayedInBootLoader";
    case RunVerdict::ControllerNotBack:
      return "controllerNotBack";
  }
  return "unknown";
}
