// The words of the pictures in every language the program carries (src/pictures/words,
// compressed into the program by the build: nothing is read from disk), and the words for a
// language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pictures/picture_words.h"

// The words of `language`, a catalogue's language code ("de", "pt_BR", "zh_CN"), as the
// program carries them; English for a code it carries no words for (the chooser of the
// user's language gives the code). Unpacked on first use, once per language; any thread.
const picture_words::LanguageWords& carriedWords(std::string_view language);

// English: the words every other language falls back to for a place it does not translate.
const picture_words::LanguageWords& englishWords();

// The languages the program carries words for.
std::vector<std::string> carriedWordsLanguages();

// The bytes the program carries for `language`'s words (compressed); 0 if it carries none.
std::size_t carriedWordsBytes(std::string_view language);
