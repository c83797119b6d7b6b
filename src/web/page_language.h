// The language the page speaks: the page's ?lang= when given, else the first of the browser's
// navigator.languages that a catalogue fits, else English. Free of emscripten, so that the
// choice is tested on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web_page {

// `navigatorLanguages` as the page passes them: the tags joined by commas ("de-DE,en-US"),
// which no language tag contains.
std::vector<std::string> splitLanguages(std::string_view navigatorLanguages);

std::string_view pageLanguage(std::string_view query, std::string_view navigatorLanguages);
// The same among the catalogues `carried` (the page's first stage, which carries none of them,
// knows their codes alone).
std::string_view pageLanguage(std::string_view query, std::string_view navigatorLanguages,
                              const std::vector<std::string_view>& carried);

// The catalogue's code as an HTML lang attribute wants it: "pt_BR" -> "pt-BR".
std::string htmlLanguage(std::string_view code);

}  // namespace web_page
