#include "isp/isp_commands.h"

#include "core/updater_state.h"
#include "hid/report_exchange.h"
#include "isp/isp_packet.h"
#include "platform/log.h"
#include "platform/platform.h"

using namespace isp;

bool sendCommand(std::uint32_t code) {
  state.currentCommand = code;
  beginRequest(code);
  return exchange();
}

bool syncPacketNumber() {
  beginRequest(kCmdSyncPackno);
  putWord(kPacketPayload, state.packetNumber - 1);  // the number this packet carries
  return exchange();
}

bool readChecksum(std::uint32_t address, std::uint32_t length, std::uint16_t* checksum) {
  beginRequest(kCmdReadChecksum);
  putWord(kPacketPayload, address);
  putWord(kPacketPayload + 4, length);
  if (!exchange()) return false;
  *checksum = replyHalfWord(kPacketPayload);
  return true;
}

void runAprom() {
  beginRequest(kCmdRunAprom);
  writeReport();  // the chip leaves the bus; nothing answers and the handle closes next
}

void disconnect() {
  // A request to end is answered here; one made while "run APROM" waits asks for nothing more.
  state.endRequested = false;
  state.endingConnection = true;
  if (state.deviceHandle != INVALID_HANDLE_VALUE) {
    if (state.connected) {
      logDebug(lcIsp, "run APROM");
      runAprom();
    }
    CloseHandle(state.deviceHandle);  // refuses 0 like any handle that is not open
    state.deviceHandle = INVALID_HANDLE_VALUE;
  }
  state.packetNumber = 1;
  state.connected = false;
  state.endingConnection = false;
  state.endRequested = false;
}

void endConnectionFromHandler() {
  if (state.endingConnection) return;  // it is ending already
  if (state.runInProgress) {
    // The run is somewhere inside a wait or between two packets: it sees this at its next
    // slice and ends through its own exit, which sends "run APROM" once.
    state.endRequested = true;
    return;
  }
  disconnect();
}

void endConnectionAtOnce() {
  if (state.endingConnection) return;  // "run APROM" is on its way already
  const bool inRun = state.runInProgress;
  // The run below may be waiting for a write or a read on the buffers that disconnect uses.
  endTransfersInProgress();
  disconnect();
  // The run's waits end at their next slice (the handle has gone) and it sends nothing more.
  if (inRun) state.endRequested = true;
}
