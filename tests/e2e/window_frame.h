// Where a window lies on the X server's screen.
#pragma once

namespace e2e {

struct WindowFrame {
  int x = 0, y = 0, width = 0, height = 0;  // on the root window
};

}  // namespace e2e
