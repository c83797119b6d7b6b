// Which catalogue speaks to the user: a language code as systems write it (a POSIX locale
// "pt_BR.UTF-8", "de_AT@euro", a BCP 47 tag "zh-Hans-CN", "de-AT") to the code of a catalogue
// this build carries ("pt_BR", "zh_CN", "de", ... or "en").
//
// Bad or unknown values are no error: they match nothing, and the user gets English. The room
// makes no system calls: the front end passes what its system says (the environment, the UI
// languages of the desktop, navigator.languages).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace words {

// The catalogue for one code, or "" when none fits it. Matching: language and region first
// (pt_BR), then the language alone (de-AT finds de; pt and pt_PT find pt_BR, the one Portuguese
// catalogue; zh, zh-Hans and zh_SG find zh_CN). Chinese in the traditional script (zh-Hant,
// zh_TW, zh_HK, zh_MO) finds nothing, rather than a script its reader may not read. "en" in any
// region is English, which is a match: it ends a list of preferences. "C", "POSIX" and their
// variants ("C.UTF-8"), "", and anything that is not a language code find nothing.
std::string_view catalogueFor(std::string_view code);
// The same among the catalogues `carried` (the returned view is one of them, or "en" or "").
std::string_view catalogueFor(std::string_view code, const std::vector<std::string_view>& carried);

// The first of `preferences` (most wanted first) that a catalogue fits, or "en".
std::string_view chooseLanguage(const std::vector<std::string>& preferences);
std::string_view chooseLanguage(const std::vector<std::string>& preferences,
                                const std::vector<std::string_view>& carried);

// The language a front end speaks: `commandLine` (its --language) when given, else `variable`
// (QUELLPAD_LANGUAGE) when set, else the first of `system` (the system's preferences) that a
// catalogue fits, else English. An override that fits no catalogue gives English: the session
// asked for it, so the system's choice does not come back.
std::string_view chooseLanguage(std::string_view commandLine, std::string_view variable,
                                const std::vector<std::string>& system);

// The variable that overrides the system's choice for a support session.
inline constexpr const char* kLanguageVariable = "QUELLPAD_LANGUAGE";

// What the environment asks for, most wanted first, in gettext's order: LANGUAGE (a colon
// list), then the first set of LC_ALL, LC_MESSAGES and LANG. As gettext does, LANGUAGE counts
// only when that locale is not C or POSIX (nor unset, which means C). The values are taken as
// written, whether or not the system has that locale installed: a fresh system has none but C,
// and its user still says which language they read.
using EnvironmentLookup = std::function<const char*(const char* name)>;
std::vector<std::string> environmentPreferences(const EnvironmentLookup& lookup);

// The codes of the catalogues this build carries, besides English.
std::vector<std::string_view> catalogueLanguages();

}  // namespace words
