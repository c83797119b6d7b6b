/*
 * Gathers the wishes for a language from the command line, an environment variable and Windows,
 * and leaves the choice to words::chooseLanguage. The overload that takes argc and argv reads the
 * process and passes plain values to the other one.
 */
#include "win32/window_language.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/windows/win32_text.h"
#include "words/language.h"

namespace win32ui {

std::vector<std::string> languageNames(const wchar_t* multiString, std::size_t count) {
  std::vector<std::string> names;
  if (multiString == nullptr) return names;
  std::size_t at = 0;
  while (at < count && multiString[at] != L'\0') {
    std::size_t end = at;
    while (end < count && multiString[end] != L'\0') ++end;
    names.push_back(win32::utf8FromWide(std::wstring(multiString + at, end - at).c_str()));
    // Steps over the terminator: in "de-DE\0en-US\0\0" the names start at 0 and 6, and the empty
    // string at 12 ends the loop.
    at = end + 1;
  }
  return names;
}

std::string_view windowLanguage(std::string_view commandLine, std::string_view variable,
                                const std::vector<std::string>& preferred) {
  return words::chooseLanguage(commandLine, variable, preferred);
}

std::string languageOnCommandLine(int argc, const char* const* argv) {
  std::string language;
  for (int i = 1; i < argc; ++i) {
    // A last "--language" without a value matches neither branch and is ignored; of several, the
    // last wins.
    if (std::strcmp(argv[i], "--language") == 0 && i + 1 < argc)
      language = argv[++i];
    else if (std::strncmp(argv[i], "--language=", 11) == 0)
      language = argv[i] + 11;
  }
  return language;
}

namespace {

std::vector<std::string> userPreferredUiLanguages() {
  ULONG languages = 0;
  ULONG size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &languages, nullptr, &size) || size == 0)
    return {};
  std::wstring buffer(size, L'\0');
  // The first call only asked for the size. If either fails, the empty list leaves the choice to
  // the other two sources, or to English.
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &languages, buffer.data(), &size)) return {};
  return languageNames(buffer.data(), std::min<std::size_t>(size, buffer.size()));
}

}  // namespace

std::string_view windowLanguage(int argc, const char* const* argv) {
  const char* variable = std::getenv(words::kLanguageVariable);
  return windowLanguage(languageOnCommandLine(argc, argv), variable != nullptr ? variable : "",
                        userPreferredUiLanguages());
}

}  // namespace win32ui
