// Whether an Update succeeded: one rule for every front end, decided kResultAfterRunMs after
// the run from the run's own result and from what is attached then.
//
// The rule is about the controller that was updated, not about any controller: a second pad
// charging beside it, or a second boot loader on a bench, changes nothing. A chip that
// restarts comes back on the USB port its boot loader was on, with other IDs; so the port
// tells the two apart, never the node path, which the system may hand to any newcomer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

inline constexpr std::uint32_t kResultAfterRunMs = 5000;

enum class RunVerdict {
  Success,             // the run succeeded, its boot loader left, the controller is back
  RunFailed,           // the run itself failed (its record says at which step)
  StayedInBootLoader,  // the new firmware did not start
  ControllerNotBack,   // the boot loader left, but the controller is not back in normal use
};

// What a run was about: the boot loader it opened, where that one was, and which controllers
// in normal use were attached before the chip restarted.
struct RunTarget {
  std::string loaderPath;  // the interface the run opened; empty when it opened none
  std::string loaderPort;  // its USB port; empty when the system cannot tell
  // Paths of the controllers in normal use attached when the run began and when it ended: used
  // only where ports cannot be told, as none of them is the one coming back.
  std::vector<std::string> padsBefore;
};

// Fills a target for the boot loader at `loaderPath`, from what is attached now.
RunTarget targetOf(const std::string& loaderPath,
                   const std::vector<platform::InterfaceAccess>& attached);
// Adds the controllers in normal use attached now to the target's padsBefore.
void notePadsBefore(RunTarget& target, const std::vector<platform::InterfaceAccess>& attached);

// What is attached now, seen from the target.
struct TargetNow {
  bool loaderThere = false;  // the boot loader that was programmed is still on its port
  bool padBack = false;      // a controller in normal use is on that port
};
// With a port: a boot loader on it, a controller in normal use on it. Without: the boot loader
// is still at its path; a controller in normal use is attached that was not before.
TargetNow lookAtTarget(const RunTarget& target,
                       const std::vector<platform::InterfaceAccess>& attached);

// Success needs all three: the run succeeded, the boot loader that was programmed has gone
// from its port (the chip has restarted) and a controller in normal use is on that port.
RunVerdict judgeRun(bool updateOk, const RunTarget& target,
                    const std::vector<platform::InterfaceAccess>& attached);

// "success", "runFailed", "stayedInBootLoader", "controllerNotBack": stable, for machines.
const char* runVerdictCode(RunVerdict verdict);
