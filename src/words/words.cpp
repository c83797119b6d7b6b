/*
 * Turns English texts into the user's language by searching catalogues compiled into the program,
 * and fills named placeholders in the result. The process's language is one shared variable, read
 * at each call of the short forms, so texts fetched before it is set stay English. Each lookup
 * ends in the same search, which falls back to the English text it was given.
 */
#include "words/words.h"

#include <cstring>
#include <string>

#include "words/catalogue.h"

namespace words {
namespace {

const catalogue::Language* catalogueOf(std::string_view code) {
  for (std::size_t i = 0; i < catalogue::kLanguageCount; ++i)
    if (code == catalogue::kLanguages[i].code) return &catalogue::kLanguages[i];
  return nullptr;
}

// The binary search needs the entries sorted by strcmp's byte order; in any other order existing
// translations are missed and show as English. A miss returns `english`, not `key`, which may
// carry a context and belong to a temporary string.
const char* lookUp(std::string_view language, const char* key, const char* english) {
  const catalogue::Language* found = catalogueOf(language);
  if (found == nullptr || key == nullptr) return english;
  std::size_t low = 0;
  std::size_t high = found->count;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = std::strcmp(found->entries[middle].key, key);
    if (order == 0) return found->entries[middle].translated;
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return english;
}

// The chosen catalogue's code; a catalogue's own code string, so it lives as long as the program.
std::string_view chosenLanguage = "en";

}  // namespace

const char* translate(std::string_view language, const char* english) {
  return lookUp(language, english, english);
}

const char* translate(std::string_view language, const char* context, const char* english) {
  if (english == nullptr) return english;
  // The byte 4 joins context and text as gettext does, so the same English can have a different
  // translation per context.
  const std::string key = std::string(context) + '\x04' + english;
  return lookUp(language, key.c_str(), english);
}

void useLanguage(std::string_view code) {
  const catalogue::Language* found = catalogueOf(code);
  // The match is exact, so an unknown code resets the process to English.
  chosenLanguage = found != nullptr ? std::string_view(found->code) : std::string_view("en");
}

std::string_view language() {
  return chosenLanguage;
}

const char* tr(const char* english) {
  return translate(chosenLanguage, english);
}

const char* trIn(const char* context, const char* english) {
  return translate(chosenLanguage, context, english);
}

std::string trText(std::string_view english) {
  // A view need not end in a null, which strcmp needs. Without a translation the result points
  // into `key`, so it must be returned as a copy.
  const std::string key(english);
  return translate(chosenLanguage, key.c_str());
}

std::string format(std::string_view pattern, std::initializer_list<Value> values) {
  std::string text;
  text.reserve(pattern.size());
  std::size_t at = 0;
  while (at < pattern.size()) {
    // Tested before a placeholder: with n = 3, "{n} of {{n}}" gives "3 of {n}}", as "}}" is not
    // folded.
    if (pattern.compare(at, 2, "{{") == 0) {
      text += '{';
      at += 2;
      continue;
    }
    if (pattern[at] == '{') {
      const std::size_t end = pattern.find('}', at + 1);
      if (end != std::string_view::npos) {
        const std::string_view name = pattern.substr(at + 1, end - at - 1);
        const Value* value = nullptr;
        // With duplicate names the last value wins.
        for (const Value& candidate : values)
          if (candidate.first == name) value = &candidate;
        if (value != nullptr) {
          text += value->second;
          at = end + 1;
          continue;
        }
      }
    }
    // Only one character is copied, so in "{x{n}" the inner "{n}" is still filled.
    text += pattern[at++];
  }
  return text;
}

}  // namespace words
