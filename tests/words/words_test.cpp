// The words room: which catalogue a language code finds, the order the environment is read in,
// the lookup and its fallback to English, and the placeholders.
#include <gtest/gtest.h>

#include <fstream>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "words/language.h"
#include "words/words.h"

namespace {

// The languages the catalogue is made for, whatever po/LINGUAS lists on this branch: the
// matching is tested against them, not against what happens to be compiled in.
const std::vector<std::string_view> kTen = {"de", "es",    "fr", "ja", "ko",
                                            "pl", "pt_BR", "ru", "tr", "zh_CN"};

struct CodeCase {
  const char* code;
  const char* catalogue;  // "" when none fits
};

class CatalogueFor : public testing::TestWithParam<CodeCase> {};

TEST_P(CatalogueFor, FindsTheCatalogueOrNone) {
  EXPECT_EQ(words::catalogueFor(GetParam().code, kTen), GetParam().catalogue)
      << "code '" << GetParam().code << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CatalogueFor,
    testing::Values(
        // POSIX locales, with and without encoding and modifier
        CodeCase{"pt_BR.UTF-8", "pt_BR"}, CodeCase{"de_DE.UTF-8", "de"},
        CodeCase{"de_AT@euro", "de"}, CodeCase{"ja_JP.eucJP", "ja"}, CodeCase{"zh_CN", "zh_CN"},
        CodeCase{"zh_CN.GB18030", "zh_CN"}, CodeCase{"ru_RU.KOI8-R", "ru"}, CodeCase{"tr_TR", "tr"},
        CodeCase{"ko_KR.UTF-8", "ko"},
        // BCP 47 tags, as desktops, Windows and browsers give them
        CodeCase{"pt-BR", "pt_BR"}, CodeCase{"de-AT", "de"}, CodeCase{"fr-CA", "fr"},
        CodeCase{"es-419", "es"}, CodeCase{"zh-Hans-CN", "zh_CN"}, CodeCase{"zh-Hans", "zh_CN"},
        CodeCase{"zh-CN", "zh_CN"}, CodeCase{"zh-SG", "zh_CN"}, CodeCase{"zh", "zh_CN"},
        CodeCase{"PL", "pl"}, CodeCase{"sr-Latn-RS", ""}, CodeCase{"de-DE-u-co-phonebk", "de"},
        // the one Portuguese catalogue serves Portugal too
        CodeCase{"pt", "pt_BR"}, CodeCase{"pt_PT.UTF-8", "pt_BR"},
        // Chinese in the traditional script finds no catalogue rather than the simplified one
        CodeCase{"zh-Hant-TW", ""}, CodeCase{"zh_TW.UTF-8", ""}, CodeCase{"zh-HK", ""},
        CodeCase{"zh-Hant", ""},
        // English is a catalogue of its own
        CodeCase{"en", "en"}, CodeCase{"en_GB.UTF-8", "en"}, CodeCase{"en-US", "en"},
        // no language, or garbage
        CodeCase{"C", ""}, CodeCase{"POSIX", ""}, CodeCase{"C.UTF-8", ""}, CodeCase{"", ""},
        CodeCase{"nl_NL.UTF-8", ""}, CodeCase{"x", ""}, CodeCase{"deutsch", ""},
        CodeCase{"de-", ""}, CodeCase{"de__AT", ""}, CodeCase{"-de", ""}, CodeCase{"1234", ""},
        CodeCase{"d\xc3\xa9", ""}, CodeCase{".UTF-8", ""}, CodeCase{"@euro", ""},
        CodeCase{"de-AT-abcdefghijk", ""}));

// The table of codes the page's matcher is held to as well (tests/web/shell_language_test.mjs).
TEST(CatalogueFor, TheSharedTableOfCodes) {
  std::ifstream table(QUELLPAD_LANGUAGE_CODES);
  ASSERT_TRUE(table) << QUELLPAD_LANGUAGE_CODES;
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_EQ(words::catalogueFor(line.substr(0, tab), kTen), line.substr(tab + 1)) << line;
    ++rows;
  }
  EXPECT_GT(rows, 20);
}

TEST(ChooseLanguage, TheFirstPreferenceThatFitsWins) {
  EXPECT_EQ(words::chooseLanguage({"nl-NL", "fr-FR", "de-DE"}, kTen), "fr");
  EXPECT_EQ(words::chooseLanguage({"en-US", "de-DE"}, kTen), "en");  // English is a choice
  EXPECT_EQ(words::chooseLanguage({"zh-TW", "zh-CN"}, kTen), "zh_CN");
  EXPECT_EQ(words::chooseLanguage({"nl", "", "garbage!"}, kTen), "en");
  EXPECT_EQ(words::chooseLanguage({}, kTen), "en");
}

TEST(ChooseLanguage, AnOverrideWinsAndAWrongOneGivesEnglish) {
  const std::vector<std::string> system = {"ru-RU"};
  // Against what this build carries: German is in every build's catalogue.
  EXPECT_EQ(words::chooseLanguage("de", "", system), "de");
  EXPECT_EQ(words::chooseLanguage("", "de_AT.UTF-8", system), "de");
  EXPECT_EQ(words::chooseLanguage("de", "nl", system), "de");  // the command line first
  EXPECT_EQ(words::chooseLanguage("nl", "de", system), "en");  // asked for, so no fallback
  EXPECT_EQ(words::chooseLanguage("???", "", {"de"}), "en");
  EXPECT_EQ(words::chooseLanguage("", "", {"nl", "de-CH"}), "de");
}

// The environment as a table: name -> value; a missing name is unset.
using Environment = std::map<std::string, std::string>;

struct EnvironmentCase {
  Environment environment;
  std::vector<std::string> preferences;
};

class EnvironmentOrder : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentOrder, FollowsGettext) {
  const Environment& environment = GetParam().environment;
  const auto lookup = [&](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
  EXPECT_EQ(words::environmentPreferences(lookup), GetParam().preferences);
}

INSTANTIATE_TEST_SUITE_P(
    Values, EnvironmentOrder,
    testing::Values(
        EnvironmentCase{{}, {}}, EnvironmentCase{{{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
        EnvironmentCase{{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}, {"fr_FR"}},
        EnvironmentCase{{{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "ja_JP"}},
                        {"ja_JP"}},
        // an empty value is as unset
        EnvironmentCase{{{"LANG", "de_DE"}, {"LC_ALL", ""}}, {"de_DE"}},
        // LANGUAGE first, a colon list with empty entries skipped
        EnvironmentCase{{{"LANGUAGE", "pt_BR::ru"}, {"LANG", "de_DE.UTF-8"}},
                        {"pt_BR", "ru", "de_DE.UTF-8"}},
        // as in gettext, LANGUAGE is not read when the locale is C (or unset, which is C)
        EnvironmentCase{{{"LANGUAGE", "pt_BR"}, {"LANG", "C.UTF-8"}}, {}},
        EnvironmentCase{{{"LANGUAGE", "pt_BR"}, {"LC_ALL", "POSIX"}, {"LANG", "de_DE"}}, {}},
        EnvironmentCase{{{"LANGUAGE", "pt_BR"}}, {}}));

TEST(Translate, FindsTheTranslationOrGivesTheEnglishItself) {
  const char* english = "Update failed.";
  const char* german = words::translate("de", english);
  EXPECT_STRNE(german, english);
  EXPECT_STREQ(german, "Update fehlgeschlagen.");
  // No catalogue, or no such text: the very same English.
  EXPECT_EQ(words::translate("en", english), english);
  EXPECT_EQ(words::translate("nl", english), english);
  const char* unknown = "A text no catalogue has.";
  EXPECT_EQ(words::translate("de", unknown), unknown);
  // A text in a context is another key than the same text without one.
  EXPECT_EQ(words::translate("de", "picture:nowhere.svg", english), english);
}

TEST(Translate, TheProcessLanguageIsSetOnceAndAnUnknownOneIsEnglish) {
  words::useLanguage("de");
  EXPECT_EQ(words::language(), "de");
  EXPECT_STREQ(words::tr("Update failed."), "Update fehlgeschlagen.");
  EXPECT_EQ(words::trText("Update failed."), "Update fehlgeschlagen.");
  words::useLanguage("xx");
  EXPECT_EQ(words::language(), "en");
  EXPECT_STREQ(words::tr("Update failed."), "Update failed.");
  words::useLanguage("en");
}

TEST(Format, FillsEachPlaceholder) {
  EXPECT_EQ(words::format("{a} and {b}, {a}", {{"a", "1"}, {"b", "two"}}), "1 and two, 1");
  EXPECT_EQ(words::format("no placeholder", {{"a", "1"}}), "no placeholder");
  // one the program does not fill stays visible; so does a brace that opens nothing
  EXPECT_EQ(words::format("{a} {missing}", {{"a", "1"}}), "1 {missing}");
  EXPECT_EQ(words::format("{a", {{"a", "1"}}), "{a");
  EXPECT_EQ(words::format("{{a}} {a}", {{"a", "1"}}), "{a}} 1");
  // a value is put in as it is, never read as a pattern itself
  EXPECT_EQ(words::format("{a}{b}", {{"a", "{b}"}, {"b", "x"}}), "{b}x");
  EXPECT_EQ(words::format("", {}), "");
}

}  // namespace
