/*
 * Turns the page's language wishes into the code of a catalogue, leaving the matching to
 * words::chooseLanguage, and turns such a code into an HTML tag.
 */
#include "web/page_language.h"

#include "words/language.h"

namespace web_page {

std::vector<std::string> splitLanguages(std::string_view navigatorLanguages) {
  std::vector<std::string> tags;
  std::size_t at = 0;
  while (at <= navigatorLanguages.size()) {
    std::size_t end = navigatorLanguages.find(',', at);
    if (end == std::string_view::npos) end = navigatorLanguages.size();
    // Empty pieces are skipped: "de,,en" gives "de" and "en". The loop also runs with `at` equal
    // to the size, where an empty string or a trailing comma adds nothing, and the step past `end`
    // then stops it.
    if (end > at) tags.emplace_back(navigatorLanguages.substr(at, end - at));
    at = end + 1;
  }
  return tags;
}

std::string_view pageLanguage(std::string_view query, std::string_view navigatorLanguages) {
  return words::chooseLanguage(query, "", splitLanguages(navigatorLanguages));
}

std::string_view pageLanguage(std::string_view query, std::string_view navigatorLanguages,
                              const std::vector<std::string_view>& carried) {
  // As words::chooseLanguage(commandLine, variable, system) does: a query that fits nothing
  // gives English, not the browser's choice.
  if (!query.empty()) return words::chooseLanguage({std::string(query)}, carried);
  return words::chooseLanguage(splitLanguages(navigatorLanguages), carried);
}

std::string htmlLanguage(std::string_view code) {
  std::string tag(code);
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

}  // namespace web_page
