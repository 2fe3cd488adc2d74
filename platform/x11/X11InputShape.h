#pragma once

#include <optional>

struct _XDisplay;

namespace tovik::x11 {

// A rectangle in a window's own coordinates.
struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Sets the window's input region (XFixes, the SHAPE extension's input kind): pointer events
// reach the window only inside `rect`, and pass to the windows beneath everywhere else; none
// gives an empty region (the whole window is click-through). Asked on a connection the caller
// owns (the GUI toolkit's); flushed. False when the server has no XFixes 2 or the display is
// null.
bool setInputRegion(_XDisplay* display, unsigned long window, std::optional<WindowRect> rect);

}  // namespace tovik::x11
