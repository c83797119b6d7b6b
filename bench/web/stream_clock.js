// The stream's clock for the speed pages, the same in both: the time of the first 0xA0
// request and of 0xAB, as each page hands them to sendReport (the command is the first byte
// of the data, which has no report ID). Wraps sendReport before any page script uses it.
globalThis.streamClock = {firstA0: NaN, runAt: NaN, sends: 0};
const sendReport = HIDDevice.prototype.sendReport;
HIDDevice.prototype.sendReport = function (reportId, data) {
  const clock = globalThis.streamClock;
  const command = new Uint8Array(data.buffer || data, data.byteOffset || 0, 1)[0];
  clock.sends++;
  if (command === 0xA0 && Number.isNaN(clock.firstA0)) clock.firstA0 = performance.now();
  if (command === 0xAB) clock.runAt = performance.now();
  return sendReport.call(this, reportId, data);
};
