// The windows in another language than English: which languages the end-to-end tests start
// them in, what their button must say then, and the screens to compare them with, as
// quellpad-screens --language draws them.
//
// Japanese and Russian: one script of wide glyphs and one of long words, the two that are
// likeliest to show a word drawn in the wrong font or pushed out of its place.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"
#include "screen_match.h"

namespace e2e {

struct ScreenLanguage {
  const char* code;           // as --language and ?lang= take it
  const char* updateCaption;  // the Update button's caption in that language (UTF-8)
};
inline constexpr ScreenLanguage kScreenLanguages[] = {{"ja", "更新"}, {"ru", "Обновить"}};

// The screens a window shows while it waits for the boot loader (the presence screens).
inline const std::vector<std::string> kPresenceScreenNames{"ready", "reset-key", "plug-in"};

// Where the screens in `code` are drawn: REFERENCE_ROOT/reference-CODE, beside the English
// ones in REFERENCE_ROOT/reference.
std::string languageReferenceDirectory(const std::string& referenceRoot, const std::string& code);

// quellpad-screens drawing the screens in `code` into languageReferenceDirectory (offscreen,
// without the test bed's preload); its log goes to `logFile`.
Launch drawScreensIn(const std::string& screensTool, const std::string& code,
                     const std::string& referenceRoot, Environment toolEnvironment,
                     const std::string& logFile);

// The presence screens in English and in every language of kScreenLanguages, named
// "<screen>-<code>" ("ready-en", "ready-ja", "plug-in-ru", ...): a window in the wrong
// language is nearer to that language's screen than to the one asked for.
ScreenMatcher presenceScreensByLanguage(const std::string& referenceRoot);

// The same names for the other languages' screens of `screen`: the wrong answers.
std::vector<std::string> sameScreenInOtherLanguages(const std::string& screen,
                                                    const std::string& code);

}  // namespace e2e
