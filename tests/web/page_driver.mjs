// Drives the updater's page over the DevTools protocol for its tests, with nothing but Node
// (run with --experimental-websocket): the requests of devtools_driver.mjs, and what a person
// does to a page. One request per line on standard input, one JSON answer per line out:
//   {"op":"open","name":N,"url":U,"before":S}   a new tab; script S runs before the page's
//        optional: "fresh":true    in a browser context of its own (empty cache, as a first visit)
//                  "size":[W,H]    a viewport of W x H at a device pixel ratio of 1
//                  "network":true  the tab's requests are recorded (op network)
//                  "link":[MS,BPS] each answer at least MS after its request, BPS bytes a second
//   {"op":"network","name":N}                   the requests so far, from the Network events:
//                                               [{url, mime, bytes (received), done, failed}]
//   {"op":"eval","name":N,"expr":E,"timeoutMs":T}  E's value once neither null nor undefined
//   {"op":"click","name":N,"selector":Q}        a real mouse click at the element's middle
//   {"op":"leave","name":N,"go":G}              navigates away; says whether the page asked
//                                               first, and answers "stay" (or "leave" when G
//                                               is true, then says whether it went)
//   {"op":"shot","name":N,"path":P}            a screenshot of the tab, as PNG, to file P
//   {"op":"close","name":N}
// Usage: node --experimental-websocket page_driver.mjs DEVTOOLS_PORT
import readline from 'node:readline';

const port = process.argv[2];
const base = `http://127.0.0.1:${port}`;

function connect(url) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    let nextId = 1;
    const waiting = new Map();
    const listeners = [];
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      const answer = waiting.get(message.id);
      if (answer !== undefined) {
        waiting.delete(message.id);
        answer(message);
      } else if (message.method) {
        for (const listener of listeners) listener(message);
      }
    };
    socket.onerror = () => reject(new Error(`cannot connect to ${url}`));
    socket.onopen = () => resolve({
      send(method, params = {}) {
        const id = nextId++;
        socket.send(JSON.stringify({id, method, params}));
        return new Promise((answer) => waiting.set(id, answer));
      },
      listen(listener) { listeners.push(listener); },
      close() { socket.close(); },
    });
  });
}

const version = await (await fetch(`${base}/json/version`)).json();
const browser = await connect(version.webSocketDebuggerUrl);
const tabs = new Map();  // name -> {targetId, session, dialogs}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function evaluate(tab, expression) {
  const answer = await tab.session.send('Runtime.evaluate', {expression, returnByValue: true});
  return answer.result && answer.result.result ? answer.result.result.value : undefined;
}

async function handle(request) {
  if (request.op === 'open') {
    let browserContextId;
    if (request.fresh) browserContextId = (await browser.send('Target.createBrowserContext')).result.browserContextId;
    const created = await browser.send('Target.createTarget', {url: 'about:blank', browserContextId});
    const targetId = created.result.targetId;
    const session = await connect(`ws://127.0.0.1:${port}/devtools/page/${targetId}`);
    const tab = {targetId, session, dialogs: [], browserContextId, requests: new Map()};
    session.listen((message) => {
      if (message.method === 'Page.javascriptDialogOpening') tab.dialogs.push(message.params.type);
      const params = message.params;
      if (message.method === 'Network.requestWillBeSent') {
        tab.requests.set(params.requestId, {url: params.request.url, mime: '', bytes: 0, done: false});
      } else if (message.method === 'Network.responseReceived' && tab.requests.has(params.requestId)) {
        tab.requests.get(params.requestId).mime = params.response.mimeType;
      } else if (message.method === 'Network.loadingFinished' || message.method === 'Network.loadingFailed') {
        const seen = tab.requests.get(params.requestId) ?? {url: '', mime: '', bytes: 0};
        tab.requests.set(params.requestId, {...seen, bytes: params.encodedDataLength ?? 0, done: true,
                                            failed: message.method === 'Network.loadingFailed'});
      }
    });
    await session.send('Page.enable');
    if (request.network || request.link) await session.send('Network.enable');
    if (request.link) {
      await session.send('Network.emulateNetworkConditions', {offline: false, latency: request.link[0],
                         downloadThroughput: request.link[1], uploadThroughput: request.link[1]});
    }
    if (request.size) {
      await session.send('Emulation.setDeviceMetricsOverride',
                         {width: request.size[0], height: request.size[1], deviceScaleFactor: 1, mobile: false});
    }
    if (request.before) await session.send('Page.addScriptToEvaluateOnNewDocument', {source: request.before});
    await session.send('Page.navigate', {url: request.url});
    tabs.set(request.name, tab);
    return {opened: true};
  }
  const tab = tabs.get(request.name);
  if (tab === undefined) return {error: `no tab ${request.name}`};
  if (request.op === 'eval') {
    const end = Date.now() + request.timeoutMs;
    do {
      const value = await evaluate(tab, request.expr);
      if (value !== undefined && value !== null) return {value};
      await sleep(20);
    } while (Date.now() < end);
    return {timedOut: true};
  }
  if (request.op === 'click') {
    const box = await evaluate(tab, `(() => { const e = document.querySelector(${JSON.stringify(request.selector)});
        if (e === null || e.hidden || e.disabled) return null; const r = e.getBoundingClientRect();
        const x = r.left + r.width / 2, y = r.top + r.height / 2, hit = document.elementFromPoint(x, y);
        return {x, y, onTop: hit !== null && e.contains(hit), hit: hit === null ? null : hit.outerHTML.slice(0, 80)}; })()`);
    if (box === undefined || box === null) return {clicked: false};
    // A person's click lands on whatever lies on top there: say so rather than click it.
    if (!box.onTop) return {clicked: false, at: [box.x, box.y], covered: box.hit};
    for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased']) {
      await tab.session.send('Input.dispatchMouseEvent',
                             {type, x: box.x, y: box.y, button: 'left', clickCount: 1});
    }
    return {clicked: true};
  }
  if (request.op === 'leave') {
    // A page may ask only after a person has used it: the click on Update counts.
    tab.dialogs = [];
    const navigated = tab.session.send('Page.navigate', {url: 'about:blank'});
    const end = Date.now() + 5000;
    while (tab.dialogs.length === 0 && Date.now() < end) await sleep(20);
    const asked = tab.dialogs.includes('beforeunload');
    if (asked) await tab.session.send('Page.handleJavaScriptDialog', {accept: request.go === true});
    await navigated;
    // A navigation that is let go ends once the new page has come: asked again until then.
    const leftBy = Date.now() + 5000;
    let href = await evaluate(tab, 'location.href');
    while (request.go === true && href !== 'about:blank' && Date.now() < leftBy) {
      await sleep(20);
      href = await evaluate(tab, 'location.href');
    }
    return {asked, stayed: href !== 'about:blank'};
  }
  if (request.op === 'network') return {requests: [...tab.requests.values()]};
  if (request.op === 'shot') {
    const shot = await tab.session.send('Page.captureScreenshot', {format: 'png'});
    if (!shot.result) return {error: 'no screenshot'};
    (await import('node:fs')).writeFileSync(request.path, Buffer.from(shot.result.data, 'base64'));
    return {saved: request.path};
  }
  if (request.op === 'close') {
    tab.session.close();
    await browser.send('Target.closeTarget', {targetId: tab.targetId});
    if (tab.browserContextId) await browser.send('Target.disposeBrowserContext', {browserContextId: tab.browserContextId});
    tabs.delete(request.name);
    return {closed: true};
  }
  return {error: `unknown op ${request.op}`};
}

const lines = readline.createInterface({input: process.stdin});
for await (const line of lines) {
  let answer;
  try {
    answer = await handle(JSON.parse(line));
  } catch (error) {
    answer = {error: String(error)};
  }
  process.stdout.write(JSON.stringify(answer) + '\n');
}
browser.close();
process.exit(0);
