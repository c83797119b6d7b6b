// Which screen fits what is attached, and what that screen shows the moment it comes: the rule
// the form follows (showPresenceScreen), free of any device or window, so that a page's first
// stage, which has seen only the browser's list of granted devices, paints the same screen
// before the form has started.
#pragma once

namespace form {

enum class PresenceScreen {
  ready,     // a boot loader this program has opened and claimed: Update is offered
  resetKey,  // the controller in normal use: hold the keys and press reset
  plugIn,    // nothing: plug the controller in
};

// The boot loader wins over the controller in normal use: with both there, the boot loader is
// the one the update is for.
constexpr PresenceScreen presenceScreenFor(bool bootLoaderOpened, bool controllerPresent) {
  if (bootLoaderOpened) return PresenceScreen::ready;
  if (controllerPresent) return PresenceScreen::resetKey;
  return PresenceScreen::plugIn;
}

// A screen's pictures as it comes, over the ground (picture 1, always shown).
struct PresencePictures {
  int picture;     // the full-window picture shown at once; 0: the ground alone until the
                   // animation's first tick shows `stillFrame`
  int banner;      // the banner over it; 0: none
  int stillFrame;  // the animation's picture (0: no animation)
  bool updateOffered;
};

constexpr PresencePictures presencePicturesOf(PresenceScreen screen) {
  switch (screen) {
    case PresenceScreen::ready:
      return {6, 14, 0, true};
    case PresenceScreen::resetKey:
      return {18, 0, 18, false};
    case PresenceScreen::plugIn:
      break;
  }
  return {0, 0, 2, false};
}

}  // namespace form
