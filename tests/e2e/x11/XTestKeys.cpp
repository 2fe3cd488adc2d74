/*
 * Injects fake key, button and pointer events into the X server over one connection opened at
 * construction, which may be null, so usable() has to hold before any send.
 */
#include "x11/XTestKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "system/hotkey/X11KeyMap.h"

namespace tovik::e2e {

// A key the map does not know gives 0. X keycodes start at 8, so 0 cannot be mistaken for a real
// key.
std::uint8_t xkey::of(const HotkeyTrigger& trigger) { return X11KeyMap::xKeycodeFor(trigger.keyCode()).value_or(0); }

XTestKeys::XTestKeys() : connection_(x11::X11Connection::open()) {}
XTestKeys::~XTestKeys() = default;

void XTestKeys::send(std::uint8_t xKeycode, bool press) {
  XTestFakeKeyEvent(connection_->display(), xKeycode, press ? True : False, CurrentTime);
  XSync(connection_->display(), False);
}

void XTestKeys::movePointer(int x, int y) {
  XTestFakeMotionEvent(connection_->display(), -1, x, y, CurrentTime);
  XSync(connection_->display(), False);
}

void XTestKeys::sendButton(unsigned button, bool press) {
  XTestFakeButtonEvent(connection_->display(), button, press ? True : False, CurrentTime);
  XSync(connection_->display(), False);
}

void XTestKeys::click(int x, int y, unsigned button) {
  movePointer(x, y);
  XTestFakeButtonEvent(connection_->display(), button, True, CurrentTime);
  XTestFakeButtonEvent(connection_->display(), button, False, CurrentTime);
  XSync(connection_->display(), False);
}

}  // namespace tovik::e2e
