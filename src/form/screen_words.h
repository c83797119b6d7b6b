// What the window tells assistive technology, the same words on every system: the progress
// bar's name, and the words said as each screen comes, found by the picture that marks it.
//
// The front ends say them through their own means (AT-SPI through Qt on Linux, the native
// controls on Windows); the words themselves live here, free of any toolkit.
#pragma once

#include "words/words.h"

namespace form {

// The Ready and Updating screens say their banner's words.
inline constexpr const char* kReadyWords = WORDS_MARK("Ready to update firmware");
inline constexpr const char* kUpdatingWords =
    WORDS_MARK("Updating... Do not remove the controller !");
// The screens without a banner say words of their own.
inline constexpr const char* kPlugInWords = WORDS_MARK(
    "Plug in the controller: hold D-pad Right and L3 while you connect it with its USB cable.");
inline constexpr const char* kResetKeyWords =
    WORDS_MARK("Controller connected. Keep holding D-pad Right and L3 and press the reset key.");
inline constexpr const char* kSuccessWords =
    WORDS_MARK("Update succeeded: the controller is back with its new firmware.");
inline constexpr const char* kFailureWords = WORDS_MARK("Update failed.");

inline constexpr const char* kProgressName = WORDS_MARK("Update progress");
// The one button's caption, which is also its name to a screen reader. Its place is 75 x 25
// pixels at 100 % in every front end: a translation must fit it in the window's font
// (tests/ui checks every language).
// TRANSLATORS: the button that starts the update; it is 75 x 25 pixels, keep it short.
inline constexpr const char* kUpdateCaption = WORDS_MARK("Update");
// The description of the line that says the screens: how a screen reader's script tells it
// from the window's other text.
inline constexpr const char* kStatusLineDescription = WORDS_MARK("Screen announcement");

struct ScreenWords {
  int picture;  // the picture whose showing marks the screen
  const char* words;
};
inline constexpr ScreenWords kScreenWords[] = {
    {2, kPlugInWords},     // the plug-in animation's first frame
    {18, kResetKeyWords},  // the reset-key screen
    {14, kReadyWords},     // the Ready banner
    {15, kUpdatingWords},  // the Updating banner
    {11, kSuccessWords},   // the controller with a tick
    {12, kFailureWords},   // the controller with a cross
};

// The words said when picture `number` comes into sight; nullptr if it marks no screen.
constexpr const char* screenWordsFor(int number) {
  for (const ScreenWords& screen : kScreenWords)
    if (screen.picture == number) return screen.words;
  return nullptr;
}

}  // namespace form
