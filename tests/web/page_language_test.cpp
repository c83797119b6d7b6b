// The page's language: ?lang= first, then navigator.languages as the page passes them.
#include "web/page_language.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "web/first_stage_languages.h"
#include "words/language.h"

namespace {

using web_page::pageLanguage;

// One row serves both parameterized tests below, so a case added to the table checks the module's
// choice and the first stage's together.
struct PageCase {
  const char* name;
  const char* query;      // ?lang=, "" without one
  const char* languages;  // navigator.languages joined by commas
  const char* expected;
};
// GoogleTest finds this by argument-dependent lookup and names the case in a failure instead of
// dumping the struct's bytes.
void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

class PageLanguage : public testing::TestWithParam<PageCase> {};

TEST_P(PageLanguage, FollowsTheQueryThenTheBrowser) {
  const PageCase& c = GetParam();
  EXPECT_EQ(pageLanguage(c.query, c.languages), c.expected);
}

// The page's first stage knows the catalogues' codes alone: it must choose as the module does.
TEST_P(PageLanguage, TheFirstStageChoosesTheSame) {
  const PageCase& c = GetParam();
  const std::vector<std::string_view> codes(std::begin(first_stage::kCatalogues),
                                            std::end(first_stage::kCatalogues));
  EXPECT_EQ(pageLanguage(c.query, c.languages, codes), c.expected);
}

TEST(PageLanguageCodes, TheFirstStageKnowsTheCataloguesTheBuildCarries) {
  const std::vector<std::string_view> codes(std::begin(first_stage::kCatalogues),
                                            std::end(first_stage::kCatalogues));
  // Vector equality compares order as well as content, so both lists must name the same codes in
  // the same sequence.
  EXPECT_EQ(codes, words::catalogueLanguages());
}

// In FirstCarriedWins, "tlh" and "x-klingon" match no catalogue, so the search reaches "de-CH",
// which falls back to "de". A malformed query does not fall through to the browser's list:
// "<script>" with "de-DE" gives "en".
const PageCase kCases[] = {
    {"GermanBrowser", "", "de-DE,de,en-US,en", "de"},
    {"AustrianFallsBackToGerman", "", "de-AT", "de"},
    {"FirstCarriedWins", "", "tlh,x-klingon,de-CH", "de"},
    {"EnglishFirst", "", "en-US,de-DE", "en"},
    {"NothingCarried", "", "tlh", "en"},
    {"NoLanguages", "", "", "en"},
    {"EmptyTagsBetweenCommas", "", ",,de,", "de"},
    {"QueryOverTheBrowser", "de", "en-US", "de"},
    {"QueryForEnglish", "en", "de-DE", "en"},
    {"MalformedQueryGivesEnglish", "<script>", "de-DE", "en"},
};
// The row's name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Values, PageLanguage, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageLanguageTags, AreSplitAtCommas) {
  EXPECT_EQ(web_page::splitLanguages("de-DE,en"), (std::vector<std::string>{"de-DE", "en"}));
  // Empty input gives no tags, not one empty tag.
  EXPECT_TRUE(web_page::splitLanguages("").empty());
  EXPECT_EQ(web_page::htmlLanguage("pt_BR"), "pt-BR");
  EXPECT_EQ(web_page::htmlLanguage("de"), "de");
}

}  // namespace
