// Drives Chromium's pages over the DevTools protocol for the browser tests, with nothing but
// Node (run with --experimental-websocket). One request per line on standard input, one JSON
// answer per line on standard output:
//   {"op":"open","name":N,"url":U}              a new tab
//   {"op":"eval","name":N,"expr":E,"timeoutMs":T}  E's value, once it is neither null nor
//                                                   undefined ({"timedOut":true} if never)
//   {"op":"close","name":N}
// Usage: node --experimental-websocket devtools_driver.mjs DEVTOOLS_PORT
import readline from 'node:readline';

const port = process.argv[2];
const base = `http://127.0.0.1:${port}`;

function connect(url) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    let nextId = 1;
    const waiting = new Map();
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      const answer = waiting.get(message.id);
      if (answer !== undefined) {
        waiting.delete(message.id);
        answer(message);
      }
    };
    socket.onerror = () => reject(new Error(`cannot connect to ${url}`));
    socket.onopen = () => resolve({
      send(method, params = {}) {
        const id = nextId++;
        socket.send(JSON.stringify({id, method, params}));
        return new Promise((answer) => waiting.set(id, answer));
      },
      close() { socket.close(); },
    });
  });
}

const version = await (await fetch(`${base}/json/version`)).json();
const browser = await connect(version.webSocketDebuggerUrl);
const tabs = new Map();  // name -> {targetId, session}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function handle(request) {
  if (request.op === 'open') {
    const created = await browser.send('Target.createTarget', {url: request.url});
    const targetId = created.result.targetId;
    const session = await connect(`ws://127.0.0.1:${port}/devtools/page/${targetId}`);
    tabs.set(request.name, {targetId, session});
    return {opened: true};
  }
  const tab = tabs.get(request.name);
  if (tab === undefined) return {error: `no tab ${request.name}`};
  if (request.op === 'eval') {
    const end = Date.now() + request.timeoutMs;
    do {
      // A page whose script never yields answers nothing: the deadline holds all the same.
      const left = Math.max(end - Date.now(), 100);
      const answer = await Promise.race([
        tab.session.send('Runtime.evaluate', {expression: request.expr, returnByValue: true}),
        sleep(left).then(() => ({})),
      ]);
      const value = answer.result && answer.result.result ? answer.result.result.value : undefined;
      if (value !== undefined && value !== null) return {value};
      await sleep(20);
    } while (Date.now() < end);
    return {timedOut: true};
  }
  if (request.op === 'close') {
    tab.session.close();
    await browser.send('Target.closeTarget', {targetId: tab.targetId});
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
