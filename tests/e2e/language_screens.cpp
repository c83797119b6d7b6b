/*
 * Maps a language code to its directory of reference screens, and builds from that one mapping the
 * command that draws them, the matcher that loads them and the names of the wrong answers. Drawing
 * must have finished before presenceScreensByLanguage() is called, because the matcher reads the
 * files at once.
 */
#include "language_screens.h"

#include <utility>

namespace e2e {

std::string languageReferenceDirectory(const std::string& referenceRoot, const std::string& code) {
  return code == "en" ? referenceRoot + "/reference" : referenceRoot + "/reference-" + code;
}

Launch drawScreensIn(const std::string& screensTool, const std::string& code,
                     const std::string& referenceRoot, Environment toolEnvironment,
                     const std::string& logFile) {
  // The environment is a by-value copy, so the caller's keeps its preload for programs that need
  // the faked devices.
  removeVariable(toolEnvironment, "LD_PRELOAD");
  removeVariable(toolEnvironment, "UMOCKDEV_DIR");
  setVariable(toolEnvironment, "QT_QPA_PLATFORM", "offscreen");
  return Launch{{screensTool, "--language", code, languageReferenceDirectory(referenceRoot, code)},
                std::move(toolEnvironment),
                logFile,
                false};
}

ScreenMatcher presenceScreensByLanguage(const std::string& referenceRoot) {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> codes{"en"};
  for (const ScreenLanguage& language : kScreenLanguages) codes.emplace_back(language.code);
  for (const std::string& code : codes)
    for (const std::string& screen : kPresenceScreenNames)
      files.emplace_back(screen + "-" + code,
                         languageReferenceDirectory(referenceRoot, code) + "/" + screen + ".png");
  return ScreenMatcher(files);
}

std::vector<std::string> sameScreenInOtherLanguages(const std::string& screen,
                                                    const std::string& code) {
  // For "ready" in "ja" this gives "ready-en" and "ready-ru"; the names must match those made in
  // presenceScreensByLanguage().
  std::vector<std::string> names;
  if (code != "en") names.push_back(screen + "-en");
  for (const ScreenLanguage& language : kScreenLanguages)
    if (language.code != code) names.push_back(screen + "-" + language.code);
  return names;
}

}  // namespace e2e
