// The page's half of the updater: it draws what the form shows (the module's quellpadView)
// with the page's own elements, hands the Update click to the module, and keeps the chooser,
// the one thing a page needs that the desktop windows do not.
import {pictures, scales} from './pictures.js';

const $ = (id) => document.getElementById(id);

// The filters of the chooser: the boot loader and the controller in normal use.
const kChooserFilters = [{vendorId: 0x0416, productId: 0xA316}, {vendorId: 0x054C, productId: 0x05C4}];
const kChooseWords = {
  plugIn: 'This page may use only the devices you choose. Connect the controller, then choose it.',
  resetKey: 'Holding the keys and pressing reset turns the controller into its boot loader, a ' +
      'new device for the browser: once it is there, choose it too.',
  ready: 'The boot loader is chosen. After the update the controller restarts as a new device; ' +
      'this page may ask you to choose it once more.',
  waiting: 'The new firmware was written and its checksum matched, and the boot loader has ' +
      'gone: the controller is restarting. This page cannot see it until you choose it. ' +
      'Choose the controller to finish.',
  nothing: 'Nothing was chosen.',
};
const kChooseButton = 'Choose the controller\u2026';
// After the form's no-access notice (which names the udev rule and its commands): where the
// rule is, and how the page then sees the controller again.
const kNoAccessMore = {
  before: 'The browser opens the controller as your user, as the desktop updater does. The rule: ',
  link: '70-quellpad.rules',
  after: ' (as in the README\u2019s setup). Then plug the controller in again or reload this page.',
};

// The browser's chooser: the page's one call to it. The tests' DevTools session answers it
// in place of a person (a script run before the page's own sets quellpadTestChooser).
const askTheChooser = typeof globalThis.quellpadTestChooser === 'function' ?
    globalThis.quellpadTestChooser :
    (filters) => navigator.hid.requestDevice({filters});

// The drawn scale for a density (drawnScaleForRatio in src/pictures/drawn_scale.h): the
// smallest one at least as large, so that pictures are only made smaller; above the largest
// (300 %), the largest, which the browser then enlarges.
export function drawnScaleFor(ratio) {
  if (!Number.isFinite(ratio) || ratio <= 0) ratio = 1;
  for (const scale of scales) {
    if (ratio * 100 <= scale * (1 + 1e-6)) return scale;
  }
  return scales[scales.length - 1];
}

function whyUnsupported() {
  if (!window.isSecureContext) {
    return 'This page was not served over a secure connection (https), so the browser does ' +
        'not let it reach USB devices. Open it from its https address.';
  }
  if (!('hid' in navigator)) {
    return 'This browser cannot reach USB game controllers from a page (it has no WebHID). ' +
        'Chromium, Google Chrome, Microsoft Edge and Opera can.';
  }
  return null;
}

const view = {layout: 1, scale: 100, shown: new Set(), changes: -1, chooser: null};
const images = new Map();  // number -> <img>, made at start, fetched when first shown

function placeWindow() {
  // The window at its size, and larger when the browser window has room: a whole factor of
  // its logical pixels keeps the drawing sharp.
  const fit = Math.min(window.innerWidth / 639, window.innerHeight / 479);
  view.layout = Math.max(1, Math.floor(fit * 4) / 4);
  document.documentElement.style.setProperty('--k', String(view.layout));
  // Centred on a whole pixel: at half a pixel the browser would resample every picture.
  const room = document.documentElement.clientWidth - Math.round(639 * view.layout);
  $('window').style.marginLeft = `${Math.max(0, Math.floor(room / 2))}px`;
  view.scale = drawnScaleFor(view.layout * window.devicePixelRatio);
  for (const [number, image] of images) {
    const [left, top, width, height, files] = pictures[number];
    Object.assign(image.style, {left: `${left * view.layout}px`, top: `${top * view.layout}px`,
                                width: `${width * view.layout}px`, height: `${height * view.layout}px`});
    if (image.dataset.wanted === '1') image.src = files[view.scale];
  }
}

function makePictures() {
  const stack = $('pictures');
  for (let number = 1; number <= 21; ++number) {
    const image = document.createElement('img');
    image.alt = '';
    image.hidden = true;
    image.style.zIndex = String(number);  // a higher number over a lower one
    images.set(number, image);
    stack.append(image);
  }
}

function screenOf(shown) {
  if (shown.has(14)) return 'ready';
  if (shown.has(15)) return 'updating';
  if (shown.has(18)) return 'resetKey';
  if (shown.has(11) || shown.has(12)) return 'result';
  return 'plugIn';
}

function showChooser(module, state) {
  const screen = screenOf(state.pictures);
  let words = null, button = false;
  if (state.waitingForPick) {
    words = kChooseWords.waiting;
    button = true;
  } else if (screen === 'plugIn' || screen === 'resetKey') {
    words = kChooseWords[screen];
    button = true;
  } else if (screen === 'ready') {
    words = kChooseWords.ready;
  }
  if (words !== null && view.chooser === 'nothing' && button) words = `${kChooseWords.nothing} ${words}`;
  $('choose').hidden = words === null;
  $('choose-words').textContent = words ?? '';
  $('choose-button').hidden = !button;
}

function draw(module) {
  const state = module.quellpadView;
  // Before the form's start every picture reads as shown: nothing to draw yet.
  if (!state.started || state.changes === view.changes) return;
  view.changes = state.changes;
  for (const [number, image] of images) {
    const visible = state.pictures.has(number);
    if (visible && image.dataset.wanted !== '1') {
      image.dataset.wanted = '1';
      image.src = pictures[number][4][view.scale];
    }
    image.hidden = !visible;
    if (visible && !view.shown.has(number) && state.screenWords[number] !== undefined)
      $('screen-words').textContent = state.screenWords[number];
  }
  view.shown = new Set(state.pictures);
  if (state.caption) document.title = state.caption;
  const update = $('update');
  update.hidden = !state.updateShown;
  update.disabled = !state.updateEnabled;
  const progress = $('progress');
  progress.hidden = !state.progressShown;
  progress.value = state.progress;
  progress.setAttribute('aria-label', state.texts.progressName ?? '');
  const notice = $('notice');
  notice.hidden = state.notice === null;
  notice.textContent = state.notice ?? '';
  if (state.notice !== null && state.notice.startsWith(state.texts.noAccessLead)) {
    const rule = document.createElement('a');
    rule.id = 'notice-rule';
    rule.href = kNoAccessMore.link;
    rule.textContent = kNoAccessMore.link;
    const stop = /[.!?]$/.test(state.notice) ? ' ' : '. ';
    notice.append(stop + kNoAccessMore.before, rule, kNoAccessMore.after);
  }
  if (state.refusal) {
    state.refusal = null;
    $('refusal-title').textContent = state.texts.refusalTitle;
    $('refusal-message').textContent = state.texts.refusalMessage;
    $('refusal').show();
  }
  showChooser(module, state);
  if (performance.getEntriesByName('quellpad-first-frame').length === 0 && state.pictures.size > 0) {
    // After the browser has painted the screen the form chose.
    requestAnimationFrame(() => setTimeout(() => performance.mark('quellpad-first-frame'), 0));
  }
}

async function choose(module) {
  let picked = [];
  try {
    picked = await askTheChooser(kChooserFilters);
  } catch (error) {
    picked = [];  // no device to list, or the chooser refused: nothing was chosen either
  }
  view.chooser = picked.length === 0 ? 'nothing' : 'picked';
  for (const device of picked) module.webhid.adopt(device);
  view.changes = -1;  // draw the chooser's words anew
}

async function start() {
  const why = whyUnsupported();
  if (why !== null) {
    $('window').hidden = true;
    $('unsupported-why').textContent = why;
    $('unsupported').hidden = false;
    document.documentElement.dataset.unsupported = 'true';
    return;
  }
  makePictures();
  placeWindow();
  window.addEventListener('resize', placeWindow);
  const {default: createQuellpad} = await import('./quellpad.mjs');
  const module = await createQuellpad({allowTestFirmware: globalThis.quellpadTestAllowFirmware === true});
  globalThis.quellpad = module;
  $('update').addEventListener('click', () => module.clickUpdate());
  $('choose-button').textContent = kChooseButton;
  $('choose-button').addEventListener('click', () => choose(module));
  $('refusal-ok').addEventListener('click', () => $('refusal').close());
  // Leaving during a run asks first, in the browser's own words. A page that goes anyway
  // sends nothing more. A report sent from pagehide does reach the chip (measured), but "run
  // APROM" then would start whatever half of the new firmware is written (the chip checks
  // nothing on 0xAB), while left in its boot loader the controller is updated again at once:
  // the page opened again offers Update.
  window.addEventListener('beforeunload', (event) => {
    if (!module.quellpadView.writing) return;
    event.preventDefault();
    event.returnValue = module.quellpadView.texts.closeQuestion;
  });
  const frame = () => {
    draw(module);
    requestAnimationFrame(frame);
  };
  frame();
}

start();
