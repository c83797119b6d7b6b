// The page's first stage: a small module that paints the first screen while the updater's
// module (quellpad.mjs) is still to come. It holds no device and runs no form: from the
// browser's list of granted devices it takes the screen the form would show
// (form/presence_screen.h), and it paints the pictures' words with the rasteriser every window
// uses (page_words.cpp, compiled into both modules). The updater's module then takes over the
// page's elements, and shows what it finds once it has opened the devices itself.
#include <emscripten.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "form/presence_screen.h"
#include "form/screen_words.h"
#include "hid/hid_device.h"
#include "web/first_stage_languages.h"
#include "web/page_language.h"

namespace {

std::string chosenLanguage;

}  // namespace

extern "C" {

// What a granted device is to the screen rule: 1 the boot loader, 2 the controller in normal
// use, 0 anything else (the walk lists no other device).
EMSCRIPTEN_KEEPALIVE int quellpad_first_device_kind(int vendorId, int productId) {
  if (vendorId == kLoaderVendorId && productId == kLoaderProductId) return 1;
  if (vendorId == kPadVendorId && productId == kPadProductId) return 2;
  return 0;
}

// The screen for what is granted: 0 Ready, 1 reset key, 2 Plug-in. A granted boot loader is
// taken as one the form will open; when it cannot, the updater's module shows what it finds.
EMSCRIPTEN_KEEPALIVE int quellpad_first_screen(int bootLoaderGranted, int controllerGranted) {
  return int(form::presenceScreenFor(bootLoaderGranted != 0, controllerGranted != 0));
}

// The pictures of screen `screen` as it comes (0 for none), and whether it offers Update.
EMSCRIPTEN_KEEPALIVE int quellpad_first_picture(int screen) {
  if (screen < 0 || screen > 2) return 0;
  return form::presencePicturesOf(form::PresenceScreen(screen)).picture;
}
EMSCRIPTEN_KEEPALIVE int quellpad_first_banner(int screen) {
  if (screen < 0 || screen > 2) return 0;
  return form::presencePicturesOf(form::PresenceScreen(screen)).banner;
}
EMSCRIPTEN_KEEPALIVE int quellpad_first_update_offered(int screen) {
  if (screen < 0 || screen > 2) return 0;
  return form::presencePicturesOf(form::PresenceScreen(screen)).updateOffered ? 1 : 0;
}

// The words a screen reader is told as picture `number` comes, in English (the first stage
// carries no catalogue); null when it marks no screen.
EMSCRIPTEN_KEEPALIVE const char* quellpad_first_screen_words(int number) {
  return form::screenWordsFor(number);
}
EMSCRIPTEN_KEEPALIVE const char* quellpad_first_update_caption() {
  return form::kUpdateCaption;
}

// The page's language, as the updater's module chooses it (web/page_language.h), among the
// catalogues the build carries: the page's ?lang= and navigator.languages joined by commas.
EMSCRIPTEN_KEEPALIVE const char* quellpad_first_language(const char* query,
                                                         const char* navigatorLanguages) {
  const std::vector<std::string_view> carried(std::begin(first_stage::kCatalogues),
                                              std::end(first_stage::kCatalogues));
  chosenLanguage =
      web_page::pageLanguage(query == nullptr ? "" : query,
                             navigatorLanguages == nullptr ? "" : navigatorLanguages, carried);
  return chosenLanguage.c_str();
}

}  // extern "C"

int main() {
  return 0;
}
