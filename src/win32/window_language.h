// The language the Win32 window speaks, chosen once at start: --language, then
// QUELLPAD_LANGUAGE, then the user's preferred UI languages (GetUserPreferredUILanguages),
// most wanted first; English when none of them has a catalogue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win32ui {

// The names in a multi-string as GetUserPreferredUILanguages gives them with
// MUI_LANGUAGE_NAME ("de-DE\0en-US\0\0"), in UTF-8; `count` wide characters at most are read,
// so a list that lacks its last terminator ends at the buffer's end.
std::vector<std::string> languageNames(const wchar_t* multiString, std::size_t count);

// From the values given.
std::string_view windowLanguage(std::string_view commandLine, std::string_view variable,
                                const std::vector<std::string>& preferred);

// The value of --language (or --language=CODE) on the line, "" without one.
std::string languageOnCommandLine(int argc, const char* const* argv);

// From this process: the command line, the variable and the user's preferred UI languages.
std::string_view windowLanguage(int argc, const char* const* argv);

}  // namespace win32ui
