#include "core/updater_state.h"

UpdaterState state;

void resetUpdaterState() {
  // Copied from a static record: the image buffer is too large for a temporary on the stack.
  static const UpdaterState initial;
  state = initial;
}
