// The language of the Win32 window's pictures, apart from the picture cache so that a file
// that also sees the platform layer's own Win32 names (platform/platform.h) can set it
// without <windows.h>.
#pragma once

#include <string>
#include <string_view>

namespace win32ui {

// The language whose words the pictures show from now on: a catalogue's language code ("de",
// "pt_BR"), chosen for the user; English until set, and for a code the program carries no
// words for. Pictures are made anew with the new words when next drawn. Only the window's
// thread calls it.
void setPicturesLanguage(std::string_view language);
const std::string& picturesLanguage();

}  // namespace win32ui
