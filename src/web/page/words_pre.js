// The pictures' words for page.js, in both of the page's modules (emcc --pre-js): the first
// stage, which paints the first screen, and the updater's, which takes over.
// The pictures' words (src/web/page_words.cpp): a language's words file handed over, the
// language chosen, and a picture's words as a layer of straight RGBA for a canvas (null for a
// picture without words, undefined when it cannot be painted).
Module['loadWords'] = function (language, words) {
  const code = new TextEncoder().encode(language);
  const at = _quellpad_words_buffer(code.length + words.length);
  if (at === 0) return false;
  HEAPU8.set(code, at);
  HEAPU8.set(words, at + code.length);
  return _quellpad_words_read(code.length) === 1;
};
Module['chooseWords'] = function (language) {
  const code = new TextEncoder().encode(language);
  const at = _quellpad_words_buffer(code.length);
  if (at === 0) return;
  HEAPU8.set(code, at);
  _quellpad_words_choose(code.length);
};
Module['paintWords'] = function (number, scale, width, height) {
  const painted = _quellpad_words_paint(number, scale, width, height);
  if (painted === 0) return null;
  if (painted !== 1) return undefined;
  // A copy: the module's memory may grow, and the buffer is written again by the next call.
  const at = _quellpad_words_buffer(width * height * 4);
  return new Uint8ClampedArray(HEAPU8.subarray(at, at + width * height * 4));
};
