// The page going away during a run. A desktop window that is closed anyway during a run ends
// the connection with "run APROM" (0xAB), and so does the page, as far as a page that is being
// torn down can: its pagehide handler cannot wait, so the module only builds the request here,
// with the packet number the boot loader expects next, and the page starts its sendReport on
// the way out without awaiting it.
#include <emscripten.h>

#include <cstdint>

#include "core/updater_state.h"
#include "isp/isp_packet.h"

extern "C" {

// The report to send as the page goes (report ID, then the 64 packet bytes), or null when no
// run holds a connection to a boot loader. The run that was going on ends at its next wait, on
// the device the page has let go.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* quellpad_leaving_report() {
  if (!state.runInProgress || !state.connected) return nullptr;
  isp::beginRequest(isp::kCmdRunAprom);
  return state.txReport.data();
}

}  // extern "C"
