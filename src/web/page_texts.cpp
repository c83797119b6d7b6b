/*
 * Chooses the module's language from what the page passed in, then hands the page its words in
 * that language. Strings cross the border through small JavaScript functions: options come in by
 * asking for the size and then copying, and texts go out into the tables of
 * Module['quellpadView']. That object, with its texts and screenWords, must therefore exist before
 * publishPageTexts is called.
 */
#include "web/page_texts.h"

#include <emscripten.h>

#include <string>

#include "form/screen_words.h"
#include "form/updater_form.h"
#include "update/firmware_guard.h"
#include "web/page_language.h"
#include "words/words.h"

// clang-format off
EM_JS(void, web_page_text, (const char* name, const char* text), {
  Module['quellpadView'].texts[UTF8ToString(name)] = UTF8ToString(text);
});
EM_JS(void, web_page_screen_words, (int picture, const char* words), {
  Module['quellpadView'].screenWords[picture] = UTF8ToString(words);
});
// What the page passed to the factory: its ?lang= and navigator.languages (joined by commas).
EM_JS(int, web_page_option_size, (const char* name), {
  const value = Module[UTF8ToString(name)];
  return typeof value === "string" ? lengthBytesUTF8(value) : 0;
});
// `size` counts the closing zero, which stringToUTF8 writes within that limit.
EM_JS(void, web_page_option_copy, (const char* name, char* buffer, int size), {
  const value = Module[UTF8ToString(name)];
  stringToUTF8(typeof value === "string" ? value : "", buffer, size);
});
// clang-format on

namespace {

std::string option(const char* name) {
  // A value longer than any list of languages is no list of languages.
  const int size = web_page_option_size(name);
  // A missing option, or one that is not a string, has size 0 and so comes back empty, just like
  // an empty one.
  if (size <= 0 || size > 4096) return {};
  // One byte more than the text for the closing zero, cut off again after the copy: "de-DE,en-US"
  // has 11 bytes, is copied into 12 and resized to 11.
  std::string text(std::size_t(size) + 1, '\0');
  web_page_option_copy(name, text.data(), size + 1);
  text.resize(std::size_t(size));
  return text;
}

// The page's own words (page.js): the chooser's explanations and its button, and the Update
// button's caption, which the page draws itself.
struct PageWords {
  const char* name;
  const char* english;
};
// Each name is the key under which the page finds the text. The table holds the English, because
// it is fixed at compile time, before a language is chosen.
constexpr PageWords kPageWords[] = {
    {"updateWaiting", WORDS_MARK("Loading…")},
    {"updateWaitingTitle",
     WORDS_MARK("The firmware is still loading: the update starts once it is there.")},
    {"choosePlugIn", WORDS_MARK("This page may use only the devices you choose. Connect the "
                                "controller, then choose it.")},
    {"chooseResetKey", WORDS_MARK("Holding the keys and pressing reset turns the controller into "
                                  "its boot loader, a new device for the browser: once it is "
                                  "there, choose it too.")},
    {"chooseReady", WORDS_MARK("The boot loader is chosen. After the update the controller "
                               "restarts as a new device; this page may ask you to choose it "
                               "once more.")},
    {"chooseWaiting", WORDS_MARK("The new firmware was written and its checksum matched, and the "
                                 "boot loader has gone: the controller is restarting. This page "
                                 "cannot see it until you choose it. Choose the controller to "
                                 "finish.")},
    {"chooseNothing", WORDS_MARK("Nothing was chosen.")},
    {"chooseButton", WORDS_MARK("Choose the controller…")},
    {"update", form::kUpdateCaption},
};

}  // namespace

namespace web_page {

void publishPageTexts() {
  // Must come first: every words::tr below translates into the language set here.
  words::useLanguage(pageLanguage(option("language"), option("languages")));
  // The same choice goes out in two spellings, "pt-BR" for the HTML lang attribute and "pt_BR" as
  // the catalogue's code. The temporary strings last until the call returns, and UTF8ToString has
  // made its own copy by then.
  web_page_text("language", htmlLanguage(words::language()).c_str());
  web_page_text("catalogue", std::string(words::language()).c_str());
  for (const form::ScreenWords& screen : form::kScreenWords)
    web_page_screen_words(screen.picture, words::tr(screen.words));
  web_page_text("progressName", words::tr(form::kProgressName));
  web_page_text("closeQuestion", words::tr(form::kCloseDuringRunQuestion));
  web_page_text("noAccessLead", words::tr(form::kNoAccessLead));
  web_page_text("refusalTitle", words::trText(kTestFirmwareTitle).c_str());
  web_page_text("refusalMessage", words::trText(kTestFirmwareMessage).c_str());
  for (const PageWords& page : kPageWords) web_page_text(page.name, words::tr(page.english));
}

}  // namespace web_page
