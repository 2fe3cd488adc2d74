#pragma once

// A client that owns the clipboard and never serves it: the user's clipboard cannot be saved,
// so a dictation is typed, not pasted. Include it after every Qt header: Xlib's macros break them.
#include <X11/Xlib.h>

namespace tovik::e2e {

class SilentClipboardOwner {
 public:
  SilentClipboardOwner() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window, CurrentTime);
    XSync(display_, False);
  }
  ~SilentClipboardOwner() {
    if (display_) XCloseDisplay(display_);
  }
  SilentClipboardOwner(const SilentClipboardOwner&) = delete;
  SilentClipboardOwner& operator=(const SilentClipboardOwner&) = delete;
  bool owns() const { return display_ != nullptr; }

 private:
  Display* display_;
};

}  // namespace tovik::e2e
