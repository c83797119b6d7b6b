/*
 * Matches language codes from the user or the system to the compiled catalogues. A code is parsed
 * into a tag, catalogueFor looks for the catalogue nearest to it, and chooseLanguage takes the
 * first preference that has one, or else "en". An empty view means "no match" between these steps.
 * environmentPreferences builds such a preference list from the POSIX locale variables.
 */
#include "words/language.h"

#include <cstring>

#include "words/catalogue.h"

namespace words {
namespace {

bool isLetters(std::string_view text) {
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return !text.empty();
}

bool isDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return result;
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return result;
}

// A code taken apart: "zh-Hans-CN" is zh, hans, CN; "de_AT@euro" is de, "", AT.
struct Tag {
  std::string language;  // lower case; empty when the code is none
  std::string script;    // lower case
  std::string region;    // upper case
};

Tag parse(std::string_view code) {
  // A POSIX locale's encoding and modifier say nothing of the language.
  code = code.substr(0, code.find_first_of(".@"));
  Tag tag;
  std::size_t at = 0;
  bool first = true;
  // With <= a separator at the end still yields an empty part, so "de-" is rejected; without one,
  // `at` ends at size + 1.
  while (at <= code.size()) {
    std::size_t end = code.find_first_of("-_", at);
    if (end == std::string_view::npos) end = code.size();
    const std::string_view part = code.substr(at, end - at);
    if (first) {
      if (part.size() < 2 || part.size() > 3 || !isLetters(part)) return {};
      tag.language = lower(part);
      first = false;
    } else if (part.size() == 4 && isLetters(part) && tag.script.empty() && tag.region.empty()) {
      tag.script = lower(part);
    } else if ((part.size() == 2 && isLetters(part)) || (part.size() == 3 && isDigits(part))) {
      // The first region stays. Three digits count as one too, as in "es-419".
      if (tag.region.empty()) tag.region = upper(part);
    } else if (part.empty() || part.size() > 8) {
      return {};  // "de-", "de--AT", or something that is not a subtag at all
    }
    // Other subtags (variants, extensions) do not change the catalogue.
    at = end + 1;
  }
  return tag;
}

using Carried = std::vector<std::string_view>;

// Returns the view from `carried`, not `code`: the caller's joined string is a temporary that is
// gone after its statement.
std::string_view carriedCode(std::string_view code, const Carried& carried) {
  for (std::string_view candidate : carried)
    if (code == candidate) return candidate;
  return {};
}

// A script outranks the region: zh-TW is traditional, zh-Hans-TW is not.
bool isTraditionalChinese(const Tag& tag) {
  if (tag.script == "hant") return true;
  if (!tag.script.empty()) return false;
  return tag.region == "TW" || tag.region == "HK" || tag.region == "MO";
}

// The one catalogue of `language` with a region (pt_BR for pt), or "" when there is none or more.
std::string_view onlyRegionalCatalogue(const std::string& language, const Carried& carried) {
  std::string_view found;
  for (std::string_view code : carried) {
    if (code.size() > language.size() && code.compare(0, language.size(), language) == 0 &&
        code[language.size()] == '_') {
      // With both pt_BR and pt_PT carried, plain "pt" favours neither.
      if (!found.empty()) return {};
      found = code;
    }
  }
  return found;
}

bool isCLocale(std::string_view value) {
  const std::string_view name = value.substr(0, value.find_first_of(".@"));
  return name.empty() || name == "C" || name == "POSIX";
}

}  // namespace

std::string_view catalogueFor(std::string_view code, const Carried& carried) {
  const Tag tag = parse(code);
  if (tag.language.empty()) return {};
  // The catalogue's keys are the English texts, so English matches without being carried, and a
  // list such as en-GB, de stops at English.
  if (tag.language == "en") return "en";
  // Must come before the lookups below, which would settle for a plain "zh" catalogue.
  if (tag.language == "zh" && isTraditionalChinese(tag)) return {};
  if (!tag.region.empty()) {
    const std::string_view exact = carriedCode(tag.language + "_" + tag.region, carried);
    if (!exact.empty()) return exact;
  }
  // de-AT without a de_AT catalogue takes "de"; pt-PT with only pt_BR carried goes on to that one.
  const std::string_view alone = carriedCode(tag.language, carried);
  if (!alone.empty()) return alone;
  return onlyRegionalCatalogue(tag.language, carried);
}

std::string_view catalogueFor(std::string_view code) {
  return catalogueFor(code, catalogueLanguages());
}

std::string_view chooseLanguage(const std::vector<std::string>& preferences,
                                const Carried& carried) {
  for (const std::string& preference : preferences) {
    const std::string_view found = catalogueFor(preference, carried);
    if (!found.empty()) return found;
  }
  return "en";
}

std::string_view chooseLanguage(const std::vector<std::string>& preferences) {
  return chooseLanguage(preferences, catalogueLanguages());
}

std::string_view chooseLanguage(std::string_view commandLine, std::string_view variable,
                                const std::vector<std::string>& system) {
  // A value given here decides alone: if it has no catalogue the result is "en", and the variable
  // and the system's list are not asked.
  if (!commandLine.empty()) return chooseLanguage({std::string(commandLine)});
  if (!variable.empty()) return chooseLanguage({std::string(variable)});
  return chooseLanguage(system);
}

std::vector<std::string> environmentPreferences(const EnvironmentLookup& lookup) {
  auto value = [&](const char* name) -> std::string {
    const char* text = lookup(name);
    return text != nullptr ? std::string(text) : std::string();
  };
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = value(name);
    // An empty variable counts as unset, so the next one is tried.
    if (!locale.empty()) break;
  }
  std::vector<std::string> preferences;
  // As in GNU gettext, LANGUAGE counts only when the locale is not C. "C.UTF-8" is C as well, and
  // the list then stays empty.
  if (!isCLocale(locale)) {
    const std::string list = value("LANGUAGE");
    std::size_t at = 0;
    while (at < list.size()) {
      std::size_t end = list.find(':', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) preferences.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    // The locale comes after the list: LANGUAGE "de::fr" with LANG "es_ES" gives de, fr, es_ES,
    // the empty entry being skipped.
    preferences.push_back(locale);
  }
  return preferences;
}

// The views point at the catalogue's own text, so a chosen code outlives this vector.
std::vector<std::string_view> catalogueLanguages() {
  std::vector<std::string_view> codes;
  for (std::size_t i = 0; i < catalogue::kLanguageCount; ++i)
    codes.push_back(catalogue::kLanguages[i].code);
  return codes;
}

}  // namespace words
