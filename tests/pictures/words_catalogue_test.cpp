// The pictures' words the programs carry say what the catalogue says: in every language with a
// catalogue (po/LANGUAGE.po), each place's sentence is the catalogue's translation of the
// place's source text in the place's context, its drawn lines are that sentence, and no
// translated place is missing from the words; English's sentences are the source texts.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <algorithm>
#include <string>

#include "pictures/carried_words.h"
#include "pictures/picture_words.h"
#include "po_reader.h"

namespace {

// The sentence without its spaces: lines broken at a space drop it, lines broken between two
// characters (Chinese, Japanese) drop nothing.
std::string withoutSpaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

QStringList catalogueLanguages() {
  QStringList languages;
  for (const QString& file : QDir(QStringLiteral(QUELLPAD_PO_DIR)).entryList({"*.po"}, QDir::Files))
    languages << file.chopped(3);
  return languages;
}

TEST(WordsAndCatalogue, EveryCataloguesLanguageIsCarried) {
  const QStringList languages = catalogueLanguages();
  ASSERT_GE(languages.size(), 10);
  const std::vector<std::string> carried = carriedWordsLanguages();
  for (const QString& language : languages)
    EXPECT_NE(std::find(carried.begin(), carried.end(), language.toStdString()), carried.end())
        << language.toStdString() << ": no words file in src/pictures/words";
}

TEST(WordsAndCatalogue, EachPlaceSaysWhatTheCatalogueSays) {
  for (const QString& language : catalogueLanguages()) {
    const std::string code = language.toStdString();
    po::Catalogue catalogue;
    QString error;
    ASSERT_TRUE(
        po::read(QStringLiteral(QUELLPAD_PO_DIR "/") + language + ".po", &catalogue, &error))
        << error.toStdString();
    const picture_words::LanguageWords& words = carriedWords(code);
    ASSERT_EQ(words.language, code);
    for (const picture_words::Place& place : picture_words::places()) {
      const QString translation =
          catalogue.translation(QString::fromUtf8(place.context), QString::fromUtf8(place.english));
      const picture_words::PlaceWords* drawn = words.find(place.name);
      if (translation.isEmpty()) {
        EXPECT_EQ(drawn, nullptr) << code << " " << place.name << ": words the catalogue lacks";
        continue;
      }
      ASSERT_NE(drawn, nullptr) << code << " " << place.name << ": translated, but not drawn";
      EXPECT_EQ(drawn->sentence, translation.toStdString()) << code << " " << place.name;
      std::string lines;
      for (const picture_words::Line& line : drawn->lines) lines += line.text;
      EXPECT_EQ(withoutSpaces(lines), withoutSpaces(drawn->sentence)) << code << " " << place.name;
    }
  }
}

TEST(WordsAndCatalogue, EnglishSaysTheSourceTexts) {
  for (const picture_words::Place& place : picture_words::places()) {
    const picture_words::PlaceWords* drawn = englishWords().find(place.name);
    ASSERT_NE(drawn, nullptr) << place.name;
    EXPECT_EQ(drawn->sentence, place.english) << place.name;
  }
}

}  // namespace
