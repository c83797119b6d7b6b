// The page's half of the webhid backend, run inside the module's factory (emcc --pre-js), so
// that each instance of the module has its own device list and event queue.
//
// The module never calls into JavaScript that awaits except from its own waits (EM_ASYNC_JS),
// and JavaScript never calls into the module while it awaits: every event a browser delivers
// (a device arriving or leaving, an input report, a timer, a click) only changes the state
// below and wakes the wait in progress. The module takes the events at its waits.

Module['quellpadEvents'] = (function () {
  const items = [];
  let wakeWait = null;
  return {
    // Queues an event ({type: 'device' | 'timer' | 'click' | ..., ...}) and wakes the module.
    push(item) {
      items.push(item);
      this.wake();
    },
    peek() { return items.length > 0 ? items[0] : null; },
    shift() { return items.shift(); },
    // Ends the module's wait in progress, whatever it waits for: it looks again.
    wake() {
      if (wakeWait !== null) {
        const wake = wakeWait;
        wakeWait = null;
        wake();
      }
    },
    // Resolves at the next wake() or after `milliseconds`, whichever comes first.
    nextWake(milliseconds) {
      return new Promise((resolve) => {
        const timer = milliseconds === Infinity ? null : setTimeout(resolve, milliseconds);
        wakeWait = () => { if (timer !== null) clearTimeout(timer); resolve(); };
      });
    },
  };
})();

Module['webhid'] = (function () {
  const events = Module['quellpadEvents'];
  const entries = new Map();   // key -> {key, device, gone}
  const byDevice = new Map();  // HIDDevice -> entry
  const opens = new Map();     // open id -> {entry, reports, write, release}
  let nextKey = 1;
  let nextOpen = 1;
  let listed = false;  // getDevices() has answered
  let lastRemovalAt = NaN;  // performance.now() of the last disconnect, for the tests

  function pathOf(entry) { return 'webhid:' + entry.key; }

  function attach(device, announce) {
    if (byDevice.has(device)) return;
    const entry = {key: nextKey++, device: device, gone: false, refused: false};
    entries.set(entry.key, entry);
    byDevice.set(device, entry);
    device.addEventListener('inputreport', (event) => {
      const bytes = new Uint8Array(event.data.buffer, event.data.byteOffset, event.data.byteLength);
      for (const open of opens.values()) {
        if (open.entry === entry) open.reports.push(bytes.slice());
      }
      events.wake();
    });
    if (announce) events.push({type: 'device', kind: 'arrival', path: pathOf(entry)});
  }

  function detach(device) {
    const entry = byDevice.get(device);
    if (entry === undefined) return;
    // A HIDDevice object still reads "opened" after its disconnect: the entry says it is gone.
    entry.gone = true;
    lastRemovalAt = performance.now();
    byDevice.delete(device);
    entries.delete(entry.key);
    events.push({type: 'device', kind: 'removal', path: pathOf(entry)});
  }

  const hid = typeof navigator !== 'undefined' ? navigator.hid : undefined;
  const ready = hid === undefined ? Promise.resolve() :
      hid.getDevices().then((devices) => {
        for (const device of devices) attach(device, false);
      }, () => {}).then(() => { listed = true; });
  if (hid !== undefined) {
    hid.addEventListener('connect', (event) => attach(event.device, true));
    hid.addEventListener('disconnect', (event) => detach(event.device));
  } else {
    listed = true;
  }

  return {
    ready: ready,
    get listed() { return listed; },
    get lastRemovalAt() { return lastRemovalAt; },
    // "path vendor product refused" lines, one per attached device the page may use;
    // refused is 1 when the browser would not open it at the last try (on Linux, a hidraw
    // node this user may not open: the browser opens it as the user), else 0.
    list() {
      let text = '';
      for (const entry of entries.values()) {
        text += pathOf(entry) + ' ' + entry.device.vendorId + ' ' + entry.device.productId + ' ' +
            (entry.refused ? 1 : 0) + '\n';
      }
      return text;
    },
    entryOf(path) {
      const match = /^webhid:(\d+)$/.exec(path);
      return match === null ? undefined : entries.get(Number(match[1]));
    },
    async open(path) {
      const entry = this.entryOf(path);
      if (entry === undefined) return -1;
      try {
        if (!entry.device.opened) await entry.device.open();
      } catch (error) {
        const refused = error && error.name === 'NotAllowedError';
        entry.refused = refused;
        return refused ? -2 : -3;
      }
      entry.refused = false;
      if (entry.gone) return -1;
      const id = nextOpen++;
      opens.set(id, {entry: entry, reports: [], write: null, release: null});
      return id;
    },
    close(id) {
      const open = opens.get(id);
      if (open === undefined) return;
      opens.delete(id);
      if (open.release !== null) open.release();
      let stillOpen = false;
      for (const other of opens.values()) stillOpen = stillOpen || other.entry === open.entry;
      if (!stillOpen && !open.entry.gone) open.entry.device.close().catch(() => {});
    },
    open_(id) { return opens.get(id); },
    // Starts a report to every device open and not gone (during a run, the boot loader alone)
    // without awaiting it: for a page that is going away.
    sendWithoutWaiting(reportId, data) {
      let sent = false;
      for (const open of opens.values()) {
        if (open.entry.gone || !open.entry.device.opened) continue;
        open.entry.device.sendReport(reportId, data).catch(() => {});
        sent = true;
      }
      return sent;
    },
    // A device the user has just picked in the chooser: the browser sends no connect event
    // for it, so it arrives here.
    adopt(device) { attach(device, true); },
    events: events,
  };
})();
