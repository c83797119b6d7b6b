// The language the Qt window speaks, chosen once at start: --language, then
// QUELLPAD_LANGUAGE, then the desktop's UI languages, most wanted first; English when none of
// them has a catalogue.
#pragma once

#include <QStringList>
#include <string_view>

// From the values given: `uiLanguages` as QLocale::uiLanguages() gives them (BCP 47 tags such
// as "de-DE", "zh-Hans-CN"; on Linux Qt makes them from LANGUAGE and the locale variables).
std::string_view windowLanguage(std::string_view commandLine, std::string_view variable,
                                const QStringList& uiLanguages);

// From this process: `commandLine`, the variable in the environment and the system locale's
// UI languages.
std::string_view windowLanguage(std::string_view commandLine);
