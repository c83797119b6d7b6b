// The page's half of the updater: it draws what the form shows (the module's quellpadView)
// with the page's own elements, hands the Update click to the module, and keeps the chooser,
// the one thing a page needs that the desktop windows do not.
import {pictures, scales} from './pictures.js';
import {chooseLanguage} from './shell_language.js';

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
// The Update button while a click waits for the firmware texts.
const kUpdateWaiting = 'Loading\u2026';
const kUpdateWaitingTitle = 'The firmware is still loading: the update starts once it is there.';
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

// The texts shown before the module has loaded, when it cannot start: marked with tr() (one
// literal each) for the catalogue, and in the browser's language from shell_words.json, which
// the build makes from po/ (tools/words/page_shell_words.py). English is built in: a language
// the file lacks, or a file that cannot be fetched, leaves the page English.
const shell = {words: {}};
const tr = (english) => shell.words[english] ?? english;

async function useShellLanguage() {
  let carried = {};
  try {
    const response = await fetch('shell_words.json');
    if (response.ok) carried = await response.json();
  } catch (error) {
    carried = {};  // English, then
  }
  const language = chooseLanguage(new URLSearchParams(location.search).get('lang') ?? '',
                                  navigator.languages ?? [navigator.language ?? ''],
                                  Object.keys(carried));
  shell.words = carried[language] ?? {};
  document.documentElement.lang = language.replace('_', '-');
}

function whyUnsupported() {
  if (!window.isSecureContext) {
    return tr('This page was not served over a secure connection (https), so the browser does not let it reach USB devices. Open it from its https address.');
  }
  if (!('hid' in navigator)) {
    return tr('This browser cannot reach USB game controllers from a page (it has no WebHID). Chromium, Google Chrome, Microsoft Edge and Opera can.');
  }
  return null;
}

// The notice of a browser that cannot run the updater, in the browser's language.
async function showUnsupported() {
  await useShellLanguage();
  $('window').hidden = true;
  $('unsupported-title').textContent = tr('Quellpad Updater cannot work in this browser');
  $('unsupported-why').textContent = whyUnsupported();
  // The sentence around its link: the translation places {downloads} where the link goes.
  const desktop = tr('The desktop builds for Linux and Windows update the controller without a browser: see {downloads}.');
  const [before, after] = desktop.includes('{downloads}') ? desktop.split('{downloads}', 2) :
                                                              [desktop + ' ', ''];
  const link = document.createElement('a');
  link.href = 'https://quellpad.example/download';
  link.textContent = tr('the Quellpad Updater downloads');
  $('unsupported-desktop').replaceChildren(before, link, after);
  $('unsupported').hidden = false;
  document.documentElement.dataset.unsupported = 'true';
}

const view = {layout: 1, scale: 100, shown: new Set(), changes: -1, chooser: null, firstFrame: false};
const images = new Map();  // number -> <img>, made at start, fetched when first shown
const wordLayers = new Map();  // number -> <canvas> over the <img>: the picture's words

// The pictures' words: the drawn files hold the art alone, and a module paints each picture's
// words in the pictures' language on a layer over it: the first stage until the updater's
// module has taken over, then that one. A language's words file is fetched once, when the
// language is first shown; English, which any place a language lacks is drawn in, always.
const words = {module: null, language: 'en', fetched: new Map(), ready: null};

// The unpacked words file of `language`, or null when none came.
function fetchWords(language) {
  if (!words.fetched.has(language)) {
    words.fetched.set(language, (async () => {
      try {
        const response = await fetch(`words/${encodeURIComponent(language)}.words.gz`);
        if (!response.ok) return null;
        const unpacked = response.body.pipeThrough(new DecompressionStream('gzip'));
        return new Uint8Array(await new Response(unpacked).arrayBuffer());
      } catch (error) {
        return null;  // the language's pictures show English words
      }
    })());
  }
  return words.fetched.get(language);
}

// Whether `module` has read `language`'s words (each module reads a file once).
function wordsRead(module, language, bytes) {
  module.wordsRead ??= new Map();
  if (!module.wordsRead.has(language))
    module.wordsRead.set(language, bytes !== null && module.loadWords(language, bytes));
  return module.wordsRead.get(language);
}

// Paints picture `number`'s words for the file its <img> shows, once both are there; the
// <img> is marked with the language painted (data-words), for the tests to wait on.
// The promise is kept when it has painted, or found nothing to paint yet.
function paintWords(number) {
  const image = images.get(number), layer = wordLayers.get(number);
  if (words.ready === null || !image.complete || image.naturalWidth === 0) return Promise.resolve();
  const language = words.language, ready = words.ready, module = words.module;
  return ready.then(() => {
    // A newer language, file or module is coming.
    if (words.ready !== ready || words.module !== module || !image.complete) return;
    const scale = Number(image.dataset.scale) / 100;
    const rgba = words.module.paintWords(number, scale, image.naturalWidth, image.naturalHeight);
    layer.dataset.painted = rgba ? '1' : '0';
    layer.hidden = image.hidden || !rgba;
    if (rgba) {
      layer.width = image.naturalWidth;
      layer.height = image.naturalHeight;
      layer.getContext('2d').putImageData(new ImageData(rgba, layer.width, layer.height), 0, 0);
    }
    image.dataset.words = language;
  });
}

// The language whose words the pictures show from now on (a catalogue's code: "de",
// "pt_BR"); English for one the page has no words for. The page's language chooser calls it.
export function setPicturesLanguage(language) {
  words.language = typeof language === 'string' && /^[A-Za-z_]{2,8}$/.test(language) ? language : 'en';
  const chosen = words.language, module = words.module;
  words.ready = Promise.all([fetchWords('en'), fetchWords(chosen)]).then(([english, found]) => {
    wordsRead(module, 'en', english);
    module.chooseWords(wordsRead(module, chosen, found) ? chosen : 'en');
  });
  for (const number of images.keys()) paintWords(number);
}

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
    wordLayers.get(number).style.cssText = image.style.cssText;
    if (image.dataset.wanted === '1') showFile(image, files);
  }
}

// Picture `image` from its file at the scale in use; its words when it has come.
function showFile(image, files) {
  if (image.dataset.scale === String(view.scale) && image.dataset.wanted === '1') return;
  delete image.dataset.words;
  wordLayers.get(Number(image.dataset.number)).dataset.painted = '0';
  image.dataset.scale = String(view.scale);
  image.src = files[view.scale];
}

function makePictures() {
  const stack = $('pictures');
  for (let number = 1; number <= 21; ++number) {
    const image = document.createElement('img');
    image.alt = '';
    image.hidden = true;
    image.style.zIndex = String(number);  // a higher number over a lower one
    image.dataset.number = String(number);
    const layer = document.createElement('canvas');
    layer.hidden = true;
    layer.setAttribute('aria-hidden', 'true');
    image.addEventListener('load', () => paintWords(number));
    images.set(number, image);
    wordLayers.set(number, layer);
    stack.append(image, layer);  // the words over their picture, under the next picture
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
  // The module's words are in the chosen language; the English ones stand in until it is there.
  const said = (name) => state.texts['choose' + name[0].toUpperCase() + name.slice(1)] ?? kChooseWords[name];
  if (state.waitingForPick) {
    words = said('waiting');
    button = true;
  } else if (screen === 'plugIn' || screen === 'resetKey') {
    words = said(screen);
    button = true;
  } else if (screen === 'ready') {
    words = said('ready');
  }
  if (words !== null && view.chooser === 'nothing' && button) words = `${said('nothing')} ${words}`;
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
      showFile(image, pictures[number][4]);
      image.dataset.wanted = '1';
    }
    image.hidden = !visible;
    wordLayers.get(number).hidden = !visible || wordLayers.get(number).dataset.painted !== '1';
    if (visible && !view.shown.has(number) && state.screenWords[number] !== undefined)
      $('screen-words').textContent = state.screenWords[number];
  }
  view.shown = new Set(state.pictures);
  if (state.caption) document.title = state.caption;
  const update = $('update');
  update.hidden = !state.updateShown;
  // A click that waits for the firmware: the button says so and takes no second click.
  update.disabled = !state.updateEnabled || state.updateWaiting;
  update.textContent = state.updateWaiting ? (state.texts.updateWaiting ?? kUpdateWaiting)
                                            : (state.texts.update ?? 'Update');
  update.title = state.updateWaiting ? (state.texts.updateWaitingTitle ?? kUpdateWaitingTitle) : '';
  update.setAttribute('aria-busy', state.updateWaiting ? 'true' : 'false');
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
  if (!view.firstFrame && state.pictures.size > 0) {
    view.firstFrame = true;
    markFirstFrame([...view.shown], 'updater').then(() => handFirmware(module));
  }
}

// The mark `quellpad-first-frame`, once the pictures `shown` of the first screen are decoded,
// their words painted, and the browser has painted them (a picture's src alone draws nothing
// yet). Its detail says what that frame showed, so that a measurement can tell it timed the
// right screen, and which module drew it (`stage`: 'first' or 'updater').
function markFirstFrame(unsorted, stage) {
  const shown = [...unsorted].sort((a, b) => a - b);
  return Promise.all(shown.map((number) => images.get(number).decode().catch(() => {})
                                               .then(() => paintWords(number)))).then(() =>
    new Promise((marked) => requestAnimationFrame(() => setTimeout(() => {
      const painted = shown.filter((n) => wordLayers.get(n).dataset.painted === '1');
      performance.mark('quellpad-first-frame', {detail: {pictures: shown, scale: view.scale,
        undrawn: shown.filter((n) => !images.get(n).complete || images.get(n).naturalWidth === 0).length,
        words: $('screen-words').textContent, painted, stage,
        update: $('update').hidden ? 'hidden' : $('update').disabled ? 'disabled' : 'enabled',
        updaterLoaded: globalThis.quellpad !== undefined}});
      marked();
    }, 0))));
}

// The firmware texts (src/web/fetched_firmware.h), after the first frame: some 0.9 MB that no
// screen needs to be drawn. The module checks them against the build's digests; a file that
// does not come, or does not unpack, is handed over as none, which the module refuses too.
// Fetched once, after the first frame, while the updater's module loads (when the first stage
// drew that frame) or once it has drawn it.
let firmwareFile = null;
function fetchFirmware() {
  firmwareFile ??= (async () => {
    try {
      const response = await fetch('firmware.hex.gz');
      if (!response.ok) return null;
      const unpacked = response.body.pipeThrough(new DecompressionStream('gzip'));
      return new Uint8Array(await new Response(unpacked).arrayBuffer());
    } catch (error) {
      return null;  // the module says, on the notice line, that the firmware could not be loaded
    }
  })();
  return firmwareFile;
}

async function handFirmware(module) {
  module.handFirmware(await fetchFirmware());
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

// The first stage (quellpad_first.mjs, src/web/first_stage.cpp): the screen that fits the
// devices the browser has granted, with its pictures and their words, painted before the
// updater's module is fetched. Until that module takes over, Update (on Ready) is there but
// disabled, as is the chooser's button: a click on either does nothing yet. The pictures'
// words are in the page's language; the button's caption, the chooser's words and what a
// screen reader is told are the form's English ones, and in another language come with the
// updater's module. True once its first frame is marked; false when the stage could not load
// (a missing or damaged file): the updater's module then draws the first screen itself.
async function drawFirstStage(granted) {
  let first;
  try {
    const {default: createFirstStage} = await import('./quellpad_first.mjs');
    first = await createFirstStage();
  } catch (error) {
    console.warn('the first stage could not load:', error);
    return false;
  }
  globalThis.quellpadFirst = first;
  performance.mark('quellpad-first-stage');  // for a load's timeline (QUELLPAD_STARTUP_TRACE)
  const language = first.pageLanguage(new URLSearchParams(location.search).get('lang') ?? '',
                                      (navigator.languages ?? [navigator.language ?? '']).join(','));
  words.module = first;
  setPicturesLanguage(language);
  const screen = first.firstScreen(await granted);
  performance.mark('quellpad-granted-devices');
  const english = language === 'en';
  const shown = [1, ...screen.pictures];
  for (const number of shown) {
    const image = images.get(number);
    if (image.dataset.wanted !== '1') {
      image.dataset.wanted = '1';
      showFile(image, pictures[number][4]);
    }
    image.hidden = false;
    paintWords(number);
    if (english && screen.screenWords[number] !== undefined)
      $('screen-words').textContent = screen.screenWords[number];
  }
  const update = $('update');
  update.hidden = !screen.updateOffered;
  update.disabled = true;
  update.textContent = english ? screen.updateCaption : '';
  if (english && screen.name !== 'ready') {
    $('choose-words').textContent = kChooseWords[screen.name];
    $('choose-button').textContent = kChooseButton;
    $('choose-button').disabled = true;
    $('choose').hidden = false;
  } else if (english) {
    $('choose-words').textContent = kChooseWords.ready;
    $('choose-button').hidden = true;
    $('choose').hidden = false;
  }
  document.documentElement.dataset.stage = 'first';
  view.firstFrame = true;
  words.ready.then(() => performance.mark('quellpad-words-read'));
  await markFirstFrame(shown, 'first');
  return true;
}

// The updater's module, or null when it cannot load: the page then says so, and offers nothing.
async function loadUpdater() {
  try {
    const {default: createQuellpad} = await import('./quellpad.mjs');
    // The module chooses the language: ?lang= over the browser's languages.
    return await createQuellpad({
      allowTestFirmware: globalThis.quellpadTestAllowFirmware === true,
      language: new URLSearchParams(location.search).get('lang') ?? '',
      languages: (navigator.languages ?? [navigator.language ?? '']).join(','),
    });
  } catch (error) {
    console.error('the updater could not load:', error);
    const notice = $('notice');
    // The module that would say it in the user's language is missing: the shell words say it.
    await useShellLanguage();
    notice.textContent = tr('Quellpad Updater could not be loaded in this page. Nothing was sent to the controller. Reload the page to try again.');
    notice.hidden = false;
    $('update').disabled = true;
    $('choose-button').disabled = true;
    document.documentElement.dataset.stage = 'failed';
    return null;
  }
}

async function start() {
  if (whyUnsupported() !== null) {
    await showUnsupported();
    return;
  }
  makePictures();
  placeWindow();
  // Every screen lies over the ground (picture 1; the form never hides it): it is fetched at
  // once (index.html preloads it for a window of the page's own size), through showFile, which
  // marks the scale its words are painted at. The English words are always needed.
  images.get(1).dataset.wanted = '1';
  showFile(images.get(1), pictures[1][4]);
  fetchWords('en');
  const granted = navigator.hid.getDevices().catch(() => []);
  window.addEventListener('resize', placeWindow);
  // The updater's module and the firmware come after the first frame: on a slow link they
  // would share its bandwidth.
  if (await drawFirstStage(granted)) fetchFirmware();
  const module = await loadUpdater();
  if (module === null) return;
  globalThis.quellpad = module;
  const texts = module.quellpadView.texts;
  document.documentElement.lang = texts.language ?? 'en';
  if (texts.update) $('update').textContent = texts.update;
  // The pictures' words in the page's language (the catalogue's code).
  words.module = module;
  setPicturesLanguage(texts.catalogue ?? 'en');
  $('update').addEventListener('click', () => module.clickUpdate());
  $('choose-button').textContent = texts.chooseButton ?? kChooseButton;
  $('choose-button').disabled = false;
  $('choose-button').addEventListener('click', () => choose(module));
  $('refusal-ok').addEventListener('click', () => $('refusal').close());
  // Leaving during a run asks first, in the browser's own words. A page that goes anyway ends
  // the connection as a window closed anyway does: "run APROM", started on the way out, which
  // the question warned of (the controller will not work until it is updated again).
  window.addEventListener('beforeunload', (event) => {
    if (!module.quellpadView.writing) return;
    event.preventDefault();
    event.returnValue = module.quellpadView.texts.closeQuestion;
  });
  window.addEventListener('pagehide', () => {
    if (module.quellpadView.writing) module.sendLeavingReport();
  });
  // The first stage's screen stays until the form has started; then the form's draws over it.
  if (view.firstFrame) handFirmware(module);
  const frame = () => {
    draw(module);
    if (module.quellpadView.started && document.documentElement.dataset.stage === 'first')
      document.documentElement.dataset.stage = 'updater';
    requestAnimationFrame(frame);
  };
  frame();
}

start();
