// The page's additions to the module (emcc --pre-js, after the form's): room for the words the
// module hands over at start, and the tests' opt-in to the sample firmware.
Module['quellpadView'].texts = {};
Module['quellpadView'].screenWords = {};
Module['quellpadView'].waitingForPick = false;
Module['quellpadView'].writing = false;

// A test build refuses to update a controller unless QUELLPAD_ALLOW_TEST_FIRMWARE=1 is in the
// module's environment, as in the other builds. The page sets it only when the module's
// factory is given {allowTestFirmware: true}, which page.js passes on from a global that only a
// script run before the page's own can set (the tests' DevTools session): no link, query or
// stored setting reaches it.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  if (Module['allowTestFirmware'] === true) ENV['QUELLPAD_ALLOW_TEST_FIRMWARE'] = '1';
});
