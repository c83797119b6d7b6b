// The page's additions to the module (emcc --pre-js, after the form's): room for the words the
// module hands over at start, and the tests' opt-in to the sample firmware.
Module['quellpadView'].texts = {};
Module['quellpadView'].screenWords = {};
Module['quellpadView'].waitingForPick = false;
Module['quellpadView'].writing = false;
// The firmware texts' state (waiting, ready, refused) and a click on Update waiting for them.
Module['quellpadView'].firmware = 'waiting';
Module['quellpadView'].updateWaiting = false;
Module['quellpadView'].lastClick = null;

// A test build refuses to update a controller unless QUELLPAD_ALLOW_TEST_FIRMWARE=1 is in the
// module's environment, as in the other builds. The page sets it only when the module's
// factory is given {allowTestFirmware: true}, which page.js passes on from a global that only a
// script run before the page's own can set (the tests' DevTools session): no link, query or
// stored setting reaches it.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  if (Module['allowTestFirmware'] === true) ENV['QUELLPAD_ALLOW_TEST_FIRMWARE'] = '1';
});

// The page going away during a run (src/web/leaving.cpp): "run APROM" to the boot loader the
// run holds, started and not awaited (the page cannot wait); false when nothing was sent.
Module['sendLeavingReport'] = function () {
  const report = _quellpad_leaving_report();
  if (report === 0) return false;
  return Module['webhid'].sendWithoutWaiting(HEAPU8[report], HEAPU8.slice(report + 1, report + 65));
};

// The firmware file of the site (src/web/fetched_firmware.h), fetched by the page after its
// first frame: its unpacked bytes, or null when none came. The module checks it at once; its
// loop then takes the outcome as an event. The verdict's number (0 accepted).
Module['handFirmware'] = function (bytes) {
  let verdict;
  const at = bytes instanceof Uint8Array ? _quellpad_firmware_buffer(bytes.length) : 0;
  if (at !== 0) {
    HEAPU8.set(bytes, at);
    verdict = _quellpad_firmware_arrived();
  } else {
    verdict = _quellpad_firmware_missing();
  }
  Module['quellpadEvents'].push({type: 'firmware'});
  return verdict;
};
