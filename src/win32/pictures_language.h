// The language of the pictures' words, apart from the picture cache so that a file that sees
// the platform layer's declarations (and so not <windows.h>) can set it.
#pragma once

#include <string_view>

namespace win32ui {

// The language whose words the pictures show from now on: a catalogue's language code ("de",
// "pt_BR"), chosen for the user; English until set, and for a code the program carries no
// words for. Pictures are made anew with the new words when next drawn. Only the window's
// thread calls it.
void setPicturesLanguage(std::string_view language);

}  // namespace win32ui
