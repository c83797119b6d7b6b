// The page's half of the web front end (emcc --pre-js, after the webhid backend's). What the
// form shows is kept in Module.quellpadView for the page to draw (and tests to read); the
// form's timers and the page's clicks only queue events, which the module takes at its waits.
Module['quellpadView'] = {pictures: new Set(), caption: '', progress: 0, progressShown: false,
                          updateShown: false, updateEnabled: false, notice: null, lastRun: null, started: false,
                          changes: 0};

// (The event queue is the webhid backend's, which may be set up after this: it is looked up
// when a timer fires.)
Module['quellpadTimers'] = (function () {
  const running = new Map();  // timer number -> interval id
  const queued = new Set();   // timers with a tick waiting in the queue
  return {
    set(number, milliseconds, enabled) {
      if (running.has(number)) clearInterval(running.get(number));
      running.delete(number);
      if (!enabled) return;
      running.set(number, setInterval(() => {
        // One tick waits at most, as a window's timer message does.
        if (queued.has(number)) return;
        queued.add(number);
        Module['quellpadEvents'].push({type: 'timer', number: number});
      }, milliseconds));
    },
    taken(number) { queued.delete(number); },
  };
})();

// For the page: a click on Update, and the request to close.
Module['clickUpdate'] = function () { Module['quellpadEvents'].push({type: 'click'}); };
Module['requestClose'] = function () { Module['quellpadEvents'].push({type: 'close'}); };

// The module's environment (getenv), as a program's: createQuellpad({environment: {NAME:
// 'value'}}). The tests allow the test firmware this way, as they do for the desktop window.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  const environment = Module['environment'] || {};
  for (const name of Object.keys(environment)) ENV[name] = String(environment[name]);
});
