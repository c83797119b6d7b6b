// The Win32 window's language: the user's preferred UI languages as Windows lists them (a
// multi-string of names), the overrides, and the fallback to English.
#include "win32/window_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "words/language.h"

namespace {

using win32ui::languageNames;
using win32ui::languageOnCommandLine;
using win32ui::windowLanguage;

// The wide string is built with an explicit length, since a plain literal would end at its first
// zero and lose the names after it.
struct NamesCase {
  const char* name;
  std::wstring multiString;  // with its terminators, as GetUserPreferredUILanguages fills it
  std::vector<std::string> expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// case type; a failing case is then printed by its name.
void PrintTo(const NamesCase& c, std::ostream* os) {
  *os << c.name;
}

class LanguageNames : public testing::TestWithParam<NamesCase> {};

TEST_P(LanguageNames, AreReadOffTheMultiString) {
  const NamesCase& c = GetParam();
  EXPECT_EQ(languageNames(c.multiString.data(), c.multiString.size()), c.expected);
}

// The counts take in the zeros of the list: "ja-JP" with its 2 terminators is 5 + 2 = 7.
// LastTerminatorMissing counts 5 + 1 + 10 = 16, which leaves no zero after the last name within
// the size, so that name has to end where the size does.
const NamesCase kNames[] = {
    {"Two", std::wstring(L"de-DE\0en-US\0\0", 14), {"de-DE", "en-US"}},
    {"One", std::wstring(L"ja-JP\0\0", 7), {"ja-JP"}},
    {"Empty", std::wstring(L"\0", 1), {}},
    {"NothingAtAll", std::wstring(), {}},
    {"LastTerminatorMissing", std::wstring(L"pt-BR\0zh-Hans-CN", 16), {"pt-BR", "zh-Hans-CN"}},
};
INSTANTIATE_TEST_SUITE_P(Values, LanguageNames, testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

// The size claims ten characters behind a null pointer, so the pointer has to be checked before
// the size is relied on.
TEST(LanguageNamesOfNothing, IsEmpty) {
  EXPECT_TRUE(languageNames(nullptr, 10).empty());
}

struct ChoiceCase {
  const char* name;
  const char* commandLine;
  const char* variable;
  std::wstring preferred;  // the user's preferred UI languages, as Windows gives them
  const char* expected;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.name;
}

class Win32LanguageChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(Win32LanguageChoice, FollowsTheOverridesThenTheUsersLanguages) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(windowLanguage(c.commandLine, c.variable,
                           languageNames(c.preferred.data(), c.preferred.size())),
            c.expected);
}

// In FirstCarriedWins tlh is passed over and de-AT is shortened to de. In
// MalformedOverrideGivesEnglish the bad override settles the choice at English and does not fall
// through to the user's de-DE.
const ChoiceCase kChoices[] = {
    {"GermanUser", "", "", std::wstring(L"de-DE\0en-US\0\0", 14), "de"},
    {"SwissGermanFallsBackToGerman", "", "", std::wstring(L"de-CH\0\0", 7), "de"},
    {"FirstCarriedWins", "", "", std::wstring(L"tlh\0de-AT\0\0", 11), "de"},
    {"EnglishFirst", "", "", std::wstring(L"en-US\0de-DE\0\0", 14), "en"},
    {"NoneCarried", "", "", std::wstring(L"tlh\0x-private\0\0", 15), "en"},
    {"NoList", "", "", std::wstring(), "en"},
    {"VariableOverTheUser", "", "de", std::wstring(L"en-US\0\0", 7), "de"},
    {"CommandLineOverTheVariable", "de", "en", std::wstring(L"en-US\0\0", 7), "de"},
    {"MalformedOverrideGivesEnglish", "@@", "", std::wstring(L"de-DE\0\0", 7), "en"},
};
INSTANTIATE_TEST_SUITE_P(Values, Win32LanguageChoice, testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Win32LanguageOnCommandLine, IsTakenInBothSpellings) {
  const char* separate[] = {"quellpad-updater", "-v", "--language", "de-AT"};
  EXPECT_EQ(languageOnCommandLine(4, separate), "de-AT");
  const char* joined[] = {"quellpad-updater", "--language=ja"};
  EXPECT_EQ(languageOnCommandLine(2, joined), "ja");
  // The option is the last argument here, so no value follows it: taking index 2 with a count of 2
  // would read past the array.
  const char* withoutValue[] = {"quellpad-updater", "--language"};
  EXPECT_EQ(languageOnCommandLine(2, withoutValue), "");
  const char* none[] = {"quellpad-updater", "--log", "x.log"};
  EXPECT_EQ(languageOnCommandLine(3, none), "");
}

}  // namespace
