// The pictures' words as the programs carry them: the English words are the catalogue's source
// texts in their drawn lines, every place's words stay inside their picture at every scale, a
// language the program carries no words for shows English, and a damaged words file is
// refused as a whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictures/carried_words.h"
#include "pictures/drawn_pictures.h"
#include "pictures/picture_words.h"

namespace {

using picture_words::LanguageWords;

// The words of each place are its sentence, the sentence in the catalogue: for English the
// source text, drawn in the lines it has always had.
TEST(CarriedWords, EnglishIsTheSourceTextsInTheirLines) {
  const LanguageWords& english = englishWords();
  ASSERT_EQ(english.language, "en");
  for (const picture_words::Place& place : picture_words::places()) {
    const picture_words::PlaceWords* words = english.find(place.name);
    ASSERT_NE(words, nullptr) << place.name;
    EXPECT_EQ(words->sentence, place.english) << place.name;
    std::string joined;
    for (std::size_t i = 0; i < words->lines.size(); ++i) {
      ASSERT_LT(i, std::size(place.englishLines)) << place.name;
      EXPECT_EQ(words->lines[i].text, place.englishLines[i]) << place.name;
      EXPECT_FALSE(words->lines[i].outline.empty()) << place.name;
      joined += (i > 0 ? " " : "") + words->lines[i].text;
    }
    EXPECT_EQ(joined, words->sentence) << place.name;
  }
}

TEST(CarriedWords, ALanguageWithoutWordsShowsEnglish) {
  for (const char* code : {"", "xx", "en_GB", "de-AT!"})
    EXPECT_EQ(&carriedWords(code), &englishWords()) << code;
  EXPECT_GT(carriedWordsBytes("en"), 1000u);
  EXPECT_EQ(carriedWordsBytes("xx"), 0u);
}

// A clear canvas of picture `number`'s size at `scale`, in premultiplied RGBA.
struct ClearCanvas {
  ClearCanvas(int number, double scale) {
    const DrawnPicture* drawn = findDrawnPicture(number, 100);
    if (drawn == nullptr) return;
    width = int(drawn->width * scale + 0.5);
    height = int(drawn->height * scale + 0.5);
    pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
  }
  outline::Canvas canvas() {
    return {pixels.data(), width, height, std::size_t(width) * 4,
            outline::PixelOrder::PremultipliedRgba};
  }
  bool drawnAt(int x, int y) const {
    return pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + 3] != 0;
  }
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Each picture's words drawn alone on a clear canvas of the picture's size, in every language
// the programs carry: something is drawn, and nothing reaches the canvas's edge (a word cut
// off by its frame would).
TEST(CarriedWords, EveryPlacesWordsStayInsideTheirPictureAtEveryScale) {
  for (const std::string& language : carriedWordsLanguages()) {
    const LanguageWords& words = carriedWords(language);
    ASSERT_EQ(words.language, language);
    for (int number = 1; number <= 21; ++number) {
      if (picture_words::placesShownIn(number).empty()) continue;
      ASSERT_NE(findDrawnPicture(number, 100), nullptr) << "Image" << number;
      for (const double scale : {1.0, 1.1, 1.25, 1.5, 2.0, 3.0}) {
        ClearCanvas clear(number, scale);
        ASSERT_TRUE(
            picture_words::paintWords(number, scale, words, englishWords(), clear.canvas()));
        long inside = 0, onEdge = 0;
        for (int y = 0; y < clear.height; ++y)
          for (int x = 0; x < clear.width; ++x) {
            if (!clear.drawnAt(x, y)) continue;
            const bool edge = x == 0 || y == 0 || x == clear.width - 1 || y == clear.height - 1;
            (edge ? onEdge : inside) += 1;
          }
        EXPECT_GT(inside, 100) << language << " Image" << number << " at " << scale;
        EXPECT_EQ(onEdge, 0) << language << " Image" << number << " at " << scale;
      }
    }
  }
}

// Each place's words drawn alone, in every language: what is drawn lies within the room of its
// place (its lines' width from its start, or around its middle; from a line's ascent above the
// first baseline to a descent below the last line's, widened by a banner's ring and shadow),
// so that no word runs into the art or the words of another place.
TEST(CarriedWords, EveryLanguagesWordsKeepToTheirPlace) {
  const LanguageWords none;
  for (const std::string& language : carriedWordsLanguages()) {
    const LanguageWords& words = carriedWords(language);
    for (int number = 1; number <= 21; ++number) {
      for (const picture_words::Shown& shown : picture_words::placesShownIn(number)) {
        const picture_words::Place& place = *shown.place;
        const picture_words::PlaceWords* own = words.find(place.name);
        if (own == nullptr) own = englishWords().find(place.name);
        ASSERT_NE(own, nullptr) << place.name;
        EXPECT_LE(int(own->lines.size()), place.maxLines) << language << " " << place.name;
        LanguageWords alone;
        alone.language = language;
        alone.places.push_back(*own);
        const double margin = place.style.ring + 1;
        const double left = place.x - (place.middle ? place.maxWidth / 2 : 0) - margin;
        const double right = left + place.maxWidth + 2 * margin;
        const double top = place.y - 1.2 * place.fontSize - margin;
        const double bottom = place.y + (place.maxLines - 1) * place.linePitch +
                              0.4 * place.fontSize + place.style.shadowDrop + margin;
        for (const double scale : {1.0, 1.5, 2.0}) {
          ClearCanvas clear(number, scale);
          ASSERT_TRUE(picture_words::paintWords(number, scale, alone, none, clear.canvas()));
          long drawn = 0, outside = 0;
          for (int y = 0; y < clear.height; ++y)
            for (int x = 0; x < clear.width; ++x) {
              if (!clear.drawnAt(x, y)) continue;
              ++drawn;
              // The pixel's logical square must touch the room.
              const double lx = x / scale, ly = y / scale, side = 1 / scale;
              if (lx + side < left || lx > right || ly + side < top || ly > bottom) ++outside;
            }
          EXPECT_GT(drawn, 50) << language << " " << place.name << " at " << scale;
          EXPECT_EQ(outside, 0) << language << " " << place.name << " at " << scale;
        }
      }
    }
  }
}

TEST(WordsFile, WhatItWritesItReadsBack) {
  const LanguageWords& english = englishWords();
  LanguageWords again;
  std::string error;
  ASSERT_TRUE(picture_words::parse(picture_words::format(english), &again, &error)) << error;
  ASSERT_EQ(again.places.size(), english.places.size());
  for (std::size_t i = 0; i < again.places.size(); ++i) {
    EXPECT_EQ(again.places[i].sentence, english.places[i].sentence);
    ASSERT_EQ(again.places[i].lines.size(), english.places[i].lines.size());
    for (std::size_t j = 0; j < again.places[i].lines.size(); ++j) {
      const auto& a = again.places[i].lines[j].outline.commands();
      const auto& b = english.places[i].lines[j].outline.commands();
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].op, b[k].op);
        EXPECT_NEAR(a[k].to.x, b[k].to.x, 1e-9);
        EXPECT_NEAR(a[k].c2.y, b[k].c2.y, 1e-9);
      }
    }
  }
}

TEST(WordsFile, ADamagedFileIsRefusedSayingWhere) {
  const std::string head = "quellpad-words 1\nlanguage de\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"another version", "quellpad-words 2\nlanguage de\n"},
      {"no language", "quellpad-words 1\n"},
      {"an unknown place", head + "place nowhere Hallo\n"},
      {"a place twice", head + "place title A\nplace title B\n"},
      {"a line before its place", head + "line 1 2 Hallo\n"},
      {"a path before its line", head + "place title A\npath M0 0L1 1Z\n"},
      {"a path cut short", head + "place title A\nline 1 2 A\npath M0 0L1\n"},
      {"an unknown command", head + "place title A\nline 1 2 A\npath M0 0X1 1\n"},
      {"a huge number", head + "place title A\nline 1 2 A\npath M0 0L999999999999 0Z\n"},
      {"a sum beyond any picture",
       head + "place title A\nline 1 2 A\npath M90000000 0L90000000 0L90000000 0Z\n"},
      {"two paths for a line", head + "place title A\nline 1 2 A\npath M0 0Z\npath M0 0Z\n"},
      {"a line's place not a number", head + "place title A\nline 1.x 2 A\n"},
      {"an unknown line", head + "colour red\n"},
  };
  for (const Case& c : cases) {
    LanguageWords words;
    words.language = "stale";
    std::string error;
    EXPECT_FALSE(picture_words::parse(c.text, &words, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(words.places.empty() && words.language.empty()) << c.what;
  }
  LanguageWords words;
  std::string error;
  EXPECT_TRUE(picture_words::parse(head + "place title Firmware-Aktualisierung\nline 22 42.5 "
                                          "Firmware-Aktualisierung\npath M0 0L100 0L0 100Z\n",
                                   &words, &error))
      << error;
  ASSERT_EQ(words.places.size(), 1u);
  EXPECT_EQ(words.places[0].lines[0].y, 42.5);
}

}  // namespace
