// The page's first stage (quellpad_first.mjs, src/web/first_stage.cpp) under Node: the screen
// it paints for the devices the browser has granted, the page's language it chooses, and the
// pictures' words it paints, against the module as the site serves it.
//   node first_stage_test.mjs SITE_DIR
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';
import {gunzipSync} from 'node:zlib';

const [site] = process.argv.slice(2);
const {default: createFirstStage} = await import(pathToFileURL(join(site, 'quellpad_first.mjs')).href);
const first = await createFirstStage({wasmBinary: readFileSync(join(site, 'quellpad_first.wasm'))});

const bootLoader = {vendorId: 0x0416, productId: 0xA316};
const controller = {vendorId: 0x054C, productId: 0x05C4};
const other = {vendorId: 0x046D, productId: 0xC52B};
// What is granted -> the screen, its pictures over the ground, Update, the screen reader's words.
const screens = [
  ['nothing', [], 'plugIn', [], false, {}],
  ['another device only', [other], 'plugIn', [], false, {}],
  ['the controller', [controller], 'resetKey', [18], false,
   {18: 'Controller connected. Keep holding D-pad Right and L3 and press the reset key.'}],
  ['the boot loader', [bootLoader], 'ready', [6, 14], true, {14: 'Ready to update firmware'}],
  ['both: the boot loader wins', [controller, bootLoader], 'ready', [6, 14], true,
   {14: 'Ready to update firmware'}],
  ['the loader\'s vendor with another product', [{vendorId: 0x0416, productId: 0x5020}], 'plugIn',
   [], false, {}],
  ['the controller\'s product under another vendor', [{vendorId: 0x0416, productId: 0x05C4}],
   'plugIn', [], false, {}],
];
let failures = 0;
for (const [name, devices, screen, pictures, update, screenWords] of screens) {
  const found = first.firstScreen(devices);
  try {
    assert.deepEqual({screen: found.name, pictures: found.pictures, update: found.updateOffered,
                      screenWords: found.screenWords},
                     {screen, pictures, update, screenWords});
  } catch (error) {
    console.error(`${name}: ${error.message}`);
    ++failures;
  }
}
assert.equal(first.firstScreen([bootLoader]).updateCaption, 'Update');

// The language, as the updater's module chooses it (tests/web/page_language_test.cpp).
const languages = [
  ['', 'de-DE,de,en-US,en', 'de'],
  ['', 'tlh,x-klingon,de-CH', 'de'],
  ['', 'en-US,de-DE', 'en'],
  ['', 'pt-PT', 'pt_BR'],
  ['', 'zh-TW,ja', 'ja'],
  ['', '', 'en'],
  ['de', 'en-US', 'de'],
  ['<script>', 'de-DE', 'en'],
  ['x'.repeat(5000), 'de-DE', 'en'],
];
for (const [query, browser, expected] of languages) {
  const found = first.pageLanguage(query, browser);
  if (found !== expected) {
    console.error(`pageLanguage(${JSON.stringify(query.slice(0, 20))}, ${JSON.stringify(browser)}): ${found}, expected ${expected}`);
    ++failures;
  }
}

// The words it paints: the Ready banner's in English, none on the controller's picture, and
// nothing at a size it cannot paint.
const english = new Uint8Array(gunzipSync(readFileSync(join(site, 'words/en.words.gz'))));
assert.equal(first.loadWords('en', english), true);
assert.equal(first.loadWords('de', new TextEncoder().encode('not a words file')), false);
first.chooseWords('en');
const banner = first.paintWords(14, 1, 640, 480);
assert.ok(banner instanceof Uint8ClampedArray && banner.length === 640 * 480 * 4);
let inked = 0;
for (let i = 3; i < banner.length; i += 4) inked += banner[i] !== 0 ? 1 : 0;
assert.ok(inked > 500, `the banner's words cover ${inked} pixels`);
assert.equal(first.paintWords(6, 1, 640, 480), null);
assert.equal(first.paintWords(14, 1, 0, 480), undefined);

if (failures > 0) {
  console.error(`${failures} failed`);
  process.exit(1);
}
console.log(`${screens.length + languages.length} passed, 0 failed`);
