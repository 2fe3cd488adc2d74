#pragma once

struct _XDisplay;

namespace tovik::x11 {

// What the X server offers the key watch and the key poster, asked on a fresh connection
// each time (an extension's version is negotiated once per connection). False when the
// display cannot be reached. `displayName` null means the program's display (X11Connection::open).
//
// XInput2 2.x: global raw key events can be listened to.
bool xInput2Present(const char* displayName = nullptr);
// XTEST: synthetic key events can be posted.
bool xTestPresent(const char* displayName = nullptr);

// Whether a compositing manager runs on the display's default screen (it owns the selection
// _NET_WM_CM_S<screen>): only then do windows blend with what lies beneath them. Asked on a
// connection the caller owns (the GUI toolkit's).
bool compositingManagerRunning(_XDisplay* display);
// Whether an XEmbed system tray runs on the display's default screen (it owns the selection
// _NET_SYSTEM_TRAY_S<screen>). Asked on a connection the caller owns.
bool systemTrayManagerRunning(_XDisplay* display);

}  // namespace tovik::x11
