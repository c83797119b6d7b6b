// The words a user reads and hears, in the user's language: one catalogue of texts for every
// front end (the windows, the page, the terminal tool), compiled in from po/*.po at build time,
// so that nothing is read from disk at run time.
//
// The English text is the key: a text without a translation stays English. This room has no
// toolkit and makes no system calls; a front end finds the user's languages its own way and
// hands them to chooseLanguage() (see language.h).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// Marks a text for the catalogue where it cannot be translated yet (a constant, a static table):
// the text stays English there and is translated where it is used. The template's extractor
// (tools/words/update_template.py) finds the texts by this mark and by tr() and trIn().
#define WORDS_MARK(english) english
// The same for a text that is also a picture's words: the context names the picture, so that a
// translator knows the room it has.
#define WORDS_MARK_IN(context, english) english

namespace words {

// `english` in `language` (a catalogue code such as "de" or "pt_BR", see language.h), or
// `english` itself when that language has no translation of it. Never null for a non-null
// `english`; the text lives as long as the program.
const char* translate(std::string_view language, const char* english);
// The same for a text given a context (a picture's words: its context names the picture).
const char* translate(std::string_view language, const char* context, const char* english);

// The language of the process, chosen once at start by the front end; "en" until then.
void useLanguage(std::string_view code);
std::string_view language();

// `english` in the process's language.
const char* tr(const char* english);
const char* trIn(const char* context, const char* english);
// The same for a text that is not a C string (a std::string_view of a marked constant).
std::string trText(std::string_view english);

// `pattern` with each "{name}" replaced by its value; a name without a value is left as it is,
// so that a translation that names a placeholder the program does not fill shows the mistake
// instead of hiding it. "{{" stands for "{".
using Value = std::pair<std::string_view, std::string_view>;
std::string format(std::string_view pattern, std::initializer_list<Value> values);

}  // namespace words
