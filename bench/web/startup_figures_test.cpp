// What the start-up bench makes of the browser's answers: the first-frame marks, the check that
// a frame is the screen meant, and the bytes by file type.
#include "startup_figures.h"

#include <gtest/gtest.h>

#include "form/screen_words.h"

namespace {

using startup_bench::FirstFrame;
using startup_bench::Screen;

// The words go in without escaping, so a caller must not pass quotes or backslashes. The time and
// the scale are fixed because the screen check does not look at them.
std::string markJson(const std::string& pictures, int undrawn, const std::string& words) {
  return "{\"at\":41.5,\"pictures\":" + pictures +
         ",\"scale\":100,\"undrawn\":" + std::to_string(undrawn) + ",\"words\":\"" + words + "\"}";
}

TEST(FirstFrameMark, ReadsWhatThePageWrote) {
  FirstFrame frame;
  ASSERT_TRUE(startup_bench::parseFirstFrame(
      "{\"at\":66.29999999888241,\"pictures\":[1,6,14],\"scale\":125,\"undrawn\":0,"
      "\"words\":\"Say \\\"ready\\\" \\u0041\"}",
      frame));
  // Compares within a few units in the last place, which is enough to show that the long fraction
  // was not cut short.
  EXPECT_DOUBLE_EQ(frame.atMs, 66.29999999888241);
  EXPECT_EQ(frame.pictures, (std::vector<int>{1, 6, 14}));
  EXPECT_EQ(frame.scale, 125);
  EXPECT_EQ(frame.undrawn, 0);
  EXPECT_EQ(frame.words, "Say \"ready\" A");
}

// Each text breaks one rule of the mark. In the last one the backslash escapes the only quote
// after "cut", so the string never closes.
TEST(FirstFrameMark, RefusesWhatIsNoMark) {
  for (const char* json : {
           "",                                            // the driver timed out
           "null",                                        //
           "{\"pictures\":[1],\"undrawn\":0}",            // no time
           "{\"at\":-1,\"pictures\":[1],\"undrawn\":0}",  // before the navigation
           "{\"at\":12,\"undrawn\":0}",                   // no pictures
           "{\"at\":12,\"pictures\":[1,x],\"undrawn\":0}",
           "{\"at\":12,\"pictures\":[1]}",  // no word on the decoding
           "{\"at\":12,\"pictures\":[1],\"undrawn\":0,\"words\":\"cut\\\"}",
       }) {
    FirstFrame frame;
    EXPECT_FALSE(startup_bench::parseFirstFrame(json, frame)) << json;
  }
}

// An empty list is a valid mark, so parsing succeeds, and it is the screen check that refuses it.
// Even the Plug-in screen, which expects the least, needs the ground.
TEST(FirstFrameMark, EmptyPictureListIsAFrameOfNothing) {
  FirstFrame frame;
  ASSERT_TRUE(startup_bench::parseFirstFrame("{\"at\":3,\"pictures\":[],\"undrawn\":0}", frame));
  EXPECT_TRUE(frame.pictures.empty());
  EXPECT_EQ(startup_bench::wrongScreen(frame, Screen::plugIn),
            "the ground (picture 1) is not shown");
}

struct ScreenCase {
  const char* what;
  Screen screen;
  std::string pictures;
  int undrawn;
  std::string words;
  // True when wrongScreen should find nothing to object to.
  bool right;
};

TEST(WrongScreen, TellsTheScreenMeantFromTheOthers) {
  const std::string ready = form::kReadyWords;
  // Several wrong cases differ from a right one in a single point, so that one check alone must
  // catch them. With every picture shown, the ground, the Ready mark and the words are all in
  // place, and only the other screens' pictures give the frame away.
  const ScreenCase cases[] = {
      {"Ready as the form draws it", Screen::ready, "[1,6,14]", 0, ready, true},
      {"Plug-in before its first tick: the ground alone", Screen::plugIn, "[1]", 0, "", true},
      {"Ready's banner not there yet", Screen::ready, "[1,6]", 0, ready, false},
      {"Ready with a picture still decoding", Screen::ready, "[1,6,14]", 1, ready, false},
      {"Ready whose words were not said", Screen::ready, "[1,6,14]", 0, "", false},
      {"Ready over the Updating banner", Screen::ready, "[1,6,14,15]", 0, ready, false},
      {"the Ready screen where Plug-in was meant", Screen::plugIn, "[1,6,14]", 0, ready, false},
      {"Plug-in's animation already (a later frame)", Screen::plugIn, "[1,2]", 0,
       form::kPlugInWords, false},
      {"the Reset-key screen", Screen::plugIn, "[1,18]", 0, form::kResetKeyWords, false},
      {"every picture at once (before the form started)", Screen::ready,
       "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21]", 0, ready, false},
      {"no ground", Screen::ready, "[6,14]", 0, ready, false},
  };
  for (const ScreenCase& c : cases) {
    FirstFrame frame;
    // Stops the test when the mark does not parse, as wrongScreen would otherwise judge a
    // half-filled frame.
    ASSERT_TRUE(startup_bench::parseFirstFrame(markJson(c.pictures, c.undrawn, c.words), frame))
        << c.what;
    const std::string wrong = startup_bench::wrongScreen(frame, c.screen);
    // Checks only whether a reason was given; its wording is printed when the expectation fails.
    EXPECT_EQ(wrong.empty(), c.right) << c.what << ": " << wrong;
  }
}

// The second png comes after the js file but joins the first one's entry, so the types stay html,
// png, js and "".
TEST(TallyRequests, AddsUpBytesByFileTypeInTheOrderTheyCame) {
  const startup_bench::Tally tally = startup_bench::tallyRequests(
      "{\"requests\":[{\"url\":\"http://127.0.0.1:4/site/index.html\",\"mime\":\"text/html\","
      "\"bytes\":2000,\"done\":true},"
      "{\"url\":\"http://127.0.0.1:4/site/pictures/100/1.png\",\"mime\":\"image/png\","
      "\"bytes\":100,\"done\":true},"
      "{\"url\":\"http://127.0.0.1:4/site/page.js?v=}{\",\"mime\":\"\",\"bytes\":30,"
      "\"done\":true},"
      "{\"url\":\"http://127.0.0.1:4/site/pictures/100/14.png#x\",\"mime\":\"image/png\","
      "\"bytes\":7,\"done\":false},"
      "{\"url\":\"http://127.0.0.1:4/\",\"mime\":\"text/html\",\"bytes\":5,\"done\":true}]}");
  // Must stop the test on a mismatch, because the lines below index up to types[3].
  ASSERT_EQ(tally.types.size(), 4u);
  EXPECT_EQ(tally.types[0].type, "html");
  EXPECT_EQ(tally.types[0].files, 1);
  EXPECT_EQ(tally.types[0].bytes, 2000u);
  EXPECT_EQ(tally.types[1].type, "png");
  EXPECT_EQ(tally.types[1].files, 2);
  // 100 from 1.png and 7 from 14.png, whose "#x" is cut off before the extension is read.
  EXPECT_EQ(tally.types[1].bytes, 107u);
  EXPECT_EQ(tally.types[2].type, "js");  // the braces in its query end no object
  EXPECT_EQ(tally.types[3].type, "");    // a folder's address
  EXPECT_EQ(tally.files, 5);
  // 2000 + 100 + 30 + 7 + 5. The unfinished request counts here and among the files as well.
  EXPECT_EQ(tally.bytes, 2142u);
  EXPECT_EQ(tally.unfinished, 1);
}

// Covers an empty answer, an answer with another field, and an empty list; each gives a zero tally
// rather than an error.
TEST(TallyRequests, NothingFromAnAnswerWithoutRequests) {
  for (const char* json : {"", "{\"error\":\"no tab startup\"}", "{\"requests\":[]}"}) {
    const startup_bench::Tally tally = startup_bench::tallyRequests(json);
    EXPECT_EQ(tally.files, 0) << json;
    EXPECT_EQ(tally.bytes, 0u) << json;
    EXPECT_TRUE(tally.types.empty()) << json;
  }
}

TEST(TypeOfUrl, IsTheFileNamesExtension) {
  // The cases put dots where they must not count: in a query, in a folder name and in a host name.
  // The data address has slashes but no dot after the last one.
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:8/site/quellpad.wasm", "wasm"},
      {"http://127.0.0.1:8/site/quellpad.mjs?x=a.b", "mjs"},
      {"http://127.0.0.1:8/a.dir/file", ""},
      {"http://host.example", ""},
      {"data:image/png;base64,AAAA", ""},
  };
  // typeOfUrl returns a std::string, so this compares the text and not two pointers.
  for (const auto& [url, type] : cases) EXPECT_EQ(startup_bench::typeOfUrl(url), type) << url;
}

TEST(SpreadOf, MedianAndExtremes) {
  // Given unsorted, so the middle is right only after sorting: 1, 3, 5.
  const auto odd = startup_bench::spreadOf({5, 1, 3});
  EXPECT_DOUBLE_EQ(odd.median, 3);
  EXPECT_DOUBLE_EQ(odd.min, 1);
  EXPECT_DOUBLE_EQ(odd.max, 5);
  const auto even = startup_bench::spreadOf({4, 1, 2, 10});
  // Sorted, the values are 1, 2, 4, 10, and the median is (2 + 4) / 2.
  EXPECT_DOUBLE_EQ(even.median, 3);
  EXPECT_DOUBLE_EQ(even.max, 10);
}

}  // namespace
