#include "platform/x11/DisplayCheck.h"

#include <X11/Xlib.h>

namespace tovik::x11 {

std::optional<std::string> displayProblem(const char* name) {
  if (!name || !*name) return "DISPLAY is not set";
  // A failed open reports through its result alone, never through the error handlers.
  Display* display = ::XOpenDisplay(name);
  if (!display) return std::string("cannot open the X display ") + name;
  ::XCloseDisplay(display);
  return std::nullopt;
}

}  // namespace tovik::x11
