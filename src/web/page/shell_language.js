// The page's language before the module has loaded: the same choice as the catalogue's
// (src/words/language.cpp, catalogueFor and chooseLanguage), for the few texts the page shows
// when it cannot start the module. Free of the page's elements, so that Node tests it against
// the C++ chooser's table of codes.

// A code taken apart: "zh-Hans-CN" is zh, hans, CN; "de_AT@euro" is de, '', AT. null when it
// is not a language code at all.
function parse(code) {
  const name = String(code).split(/[.@]/)[0];
  const parts = name.split(/[-_]/);
  const tag = {language: '', script: '', region: ''};
  for (const [index, part] of parts.entries()) {
    if (index === 0) {
      if (!/^[A-Za-z]{2,3}$/.test(part)) return null;
      tag.language = part.toLowerCase();
    } else if (/^[A-Za-z]{4}$/.test(part) && tag.script === '' && tag.region === '') {
      tag.script = part.toLowerCase();
    } else if (/^([A-Za-z]{2}|[0-9]{3})$/.test(part)) {
      if (tag.region === '') tag.region = part.toUpperCase();
    } else if (part.length === 0 || part.length > 8) {
      return null;  // "de-", "de--AT", or something that is not a subtag at all
    }
    // Other subtags (variants, extensions) do not change the catalogue.
  }
  return tag;
}

function isTraditionalChinese(tag) {
  if (tag.script === 'hant') return true;
  if (tag.script !== '') return false;
  return ['TW', 'HK', 'MO'].includes(tag.region);
}

// The catalogue among `carried` for one code, 'en' for English in any region, or '' when none
// fits (see words/language.h for the rules).
export function catalogueFor(code, carried) {
  const tag = parse(code);
  if (tag === null) return '';
  if (tag.language === 'en') return 'en';
  if (tag.language === 'zh' && isTraditionalChinese(tag)) return '';
  if (tag.region !== '' && carried.includes(`${tag.language}_${tag.region}`))
    return `${tag.language}_${tag.region}`;
  if (carried.includes(tag.language)) return tag.language;
  // The one catalogue of the language with a region (pt_BR for pt), if there is exactly one.
  const regional = carried.filter((c) => c.startsWith(`${tag.language}_`));
  return regional.length === 1 ? regional[0] : '';
}

// The page's ?lang= when given (one that fits nothing is English), else the first of the
// browser's languages that a catalogue fits, else English.
export function chooseLanguage(query, preferences, carried) {
  const wanted = query ? [query] : preferences;
  for (const preference of wanted) {
    const found = catalogueFor(preference, carried);
    if (found !== '') return found;
  }
  return 'en';
}
