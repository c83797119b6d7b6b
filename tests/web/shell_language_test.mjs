// The page's matcher for its texts before the module loads (src/web/page/shell_language.js),
// under Node: the same table of codes as the C++ chooser's test, and the choice of the first
// preference that fits.
//   node shell_language_test.mjs SHELL_LANGUAGE_JS LANGUAGE_CODES_TSV
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {pathToFileURL} from 'node:url';

const [matcherPath, tablePath] = process.argv.slice(2);
const {catalogueFor, chooseLanguage} = await import(pathToFileURL(matcherPath).href);
const ten = ['de', 'es', 'fr', 'ja', 'ko', 'pl', 'pt_BR', 'ru', 'tr', 'zh_CN'];

let failures = 0;
const rows = readFileSync(tablePath, 'utf8').split('\n').filter((l) => l !== '' && !l.startsWith('#'));
assert.ok(rows.length > 20, 'the table of codes is there');
for (const row of rows) {
  const [code, expected] = row.split('\t');
  const found = catalogueFor(code, ten);
  if (found !== (expected ?? '')) {
    console.error(`catalogueFor(${JSON.stringify(code)}): ${JSON.stringify(found)}, expected ${JSON.stringify(expected)}`);
    ++failures;
  }
}
const choices = [
  [['', ['nl-NL', 'fr-FR', 'de-DE'], ten], 'fr'],
  [['', ['en-US', 'de-DE'], ten], 'en'],  // English is a choice
  [['', ['zh-TW', 'zh-CN'], ten], 'zh_CN'],
  [['', ['nl', '', 'garbage!'], ten], 'en'],
  [['', [], ten], 'en'],
  [['de-AT', ['ru-RU'], ten], 'de'],  // ?lang= over the browser's languages
  [['tlh', ['de-DE'], ten], 'en'],    // an override that fits nothing is English
  [['', ['de-DE'], []], 'en'],        // no file of words: English
];
for (const [args, expected] of choices) {
  const found = chooseLanguage(...args);
  if (found !== expected) {
    console.error(`chooseLanguage(${JSON.stringify(args.slice(0, 2))}): ${found}, expected ${expected}`);
    ++failures;
  }
}
if (failures > 0) process.exit(1);
console.log(`${rows.length} codes and ${choices.length} choices: OK`);
