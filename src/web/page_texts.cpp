#include "web/page_texts.h"

#include <emscripten.h>

#include <string>

#include "form/screen_words.h"
#include "form/updater_form.h"
#include "update/firmware_guard.h"

// clang-format off
EM_JS(void, web_page_text, (const char* name, const char* text), {
  Module['quellpadView'].texts[UTF8ToString(name)] = UTF8ToString(text);
});
EM_JS(void, web_page_screen_words, (int picture, const char* words), {
  Module['quellpadView'].screenWords[picture] = UTF8ToString(words);
});
// clang-format on

namespace web_page {

void publishPageTexts() {
  for (const form::ScreenWords& screen : form::kScreenWords)
    web_page_screen_words(screen.picture, screen.words);
  web_page_text("progressName", form::kProgressName);
  web_page_text("closeQuestion", form::kCloseDuringRunQuestion);
  web_page_text("noAccessLead", form::kNoAccessLead);
  web_page_text("refusalTitle", std::string(kTestFirmwareTitle).c_str());
  web_page_text("refusalMessage", std::string(kTestFirmwareMessage).c_str());
}

}  // namespace web_page
