// The words the page shows and says, handed to it once at start from the same constants the
// other windows use: the screens' words for the live region (form/screen_words.h), the
// progress bar's name, the refusal of a test build and the close question.
#pragma once

namespace web_page {

void publishPageTexts();

}  // namespace web_page
