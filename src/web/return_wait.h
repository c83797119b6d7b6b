// The page's verdict after a run, where the controller that comes back may stay unseen.
//
// A page sees a device only once the user has granted it. The chip that restarts after a run
// comes back as another USB device: the page sees it only when the browser kept the grant of
// the controller picked before the run (it reports a serial number), or when a policy grants
// it. So at Timer3's tick the page takes the form's rule (judgeRun) whenever that rule can
// decide from what the page sees; when the run succeeded, its boot loader has gone and no
// controller in normal use came into sight, it waits instead for the user to pick the
// controller once more, and takes the rule again at each device change until one decides.
#pragma once

#include <vector>

#include "platform/platform.h"
#include "update/run_verdict.h"

namespace web_page {

enum class ReturnLook {
  Decide,        // the form's rule decides now (Success or Failure)
  WaitForAPick,  // the run's end was seen, the controller's return was not
};

// What to do at Timer3's tick, and at each device change while waiting.
ReturnLook lookAtReturn(bool updateOk, const RunTarget& target,
                        const std::vector<platform::InterfaceAccess>& attached);

}  // namespace web_page
