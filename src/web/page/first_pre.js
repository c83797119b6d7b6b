// The first stage's calls for page.js (src/web/first_stage.cpp; emcc --pre-js): the first
// screen for the devices the browser has granted, and the page's language.

// {name, pictures (over the ground), updateOffered, screenWords: {picture: English words},
// updateCaption} for the screen that fits `devices` (HIDDevice-like: vendorId, productId).
Module['firstScreen'] = function (devices) {
  let bootLoader = false, controller = false;
  for (const device of devices) {
    const kind = _quellpad_first_device_kind(device.vendorId | 0, device.productId | 0);
    bootLoader = bootLoader || kind === 1;
    controller = controller || kind === 2;
  }
  const screen = _quellpad_first_screen(bootLoader ? 1 : 0, controller ? 1 : 0);
  const pictures = [_quellpad_first_picture(screen), _quellpad_first_banner(screen)]
      .filter((number) => number !== 0);
  const screenWords = {};
  for (const number of pictures) {
    const words = _quellpad_first_screen_words(number);
    if (words !== 0) screenWords[number] = UTF8ToString(words);
  }
  return {name: ['ready', 'resetKey', 'plugIn'][screen] ?? 'plugIn', pictures, screenWords,
          updateOffered: _quellpad_first_update_offered(screen) === 1,
          updateCaption: UTF8ToString(_quellpad_first_update_caption())};
};

// The catalogue's code ("de", "pt_BR", "en") for the page's ?lang= and navigator.languages,
// as the updater's module chooses it.
Module['pageLanguage'] = function (query, languages) {
  const encoder = new TextEncoder();
  const q = encoder.encode(String(query)), l = encoder.encode(String(languages));
  if (q.length > 4096 || l.length > 4096) return 'en';  // no list of languages is that long
  const at = _quellpad_words_buffer(q.length + l.length + 2);
  if (at === 0) return 'en';
  HEAPU8.fill(0, at, at + q.length + l.length + 2);
  HEAPU8.set(q, at);
  HEAPU8.set(l, at + q.length + 1);
  return UTF8ToString(_quellpad_first_language(at, at + q.length + 1));
};
