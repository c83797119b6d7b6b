#include "ui/window_language.h"

#include <QLocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "words/language.h"

std::string_view windowLanguage(std::string_view commandLine, std::string_view variable,
                                const QStringList& uiLanguages) {
  std::vector<std::string> system;
  system.reserve(std::size_t(uiLanguages.size()));
  for (const QString& tag : uiLanguages) system.push_back(tag.toStdString());
  return words::chooseLanguage(commandLine, variable, system);
}

std::string_view windowLanguage(std::string_view commandLine) {
  const char* variable = std::getenv(words::kLanguageVariable);
  return windowLanguage(commandLine, variable != nullptr ? variable : "",
                        QLocale::system().uiLanguages());
}
