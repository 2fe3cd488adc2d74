#pragma once

namespace tovik {

// What the desktop can do for dictation, asked afresh at every call. There are no privacy
// prompts on this desktop: a permission is granted when the capability behind it works.
// Every probe answers within a bounded time and never throws.
class PermissionProbes {
 public:
  virtual ~PermissionProbes() = default;
  // The sound server accepted this program and is still connected. Opens no record stream
  // (desktops show an in-use indicator for each).
  virtual bool soundServerAnswers() = 0;
  // The desktop's accessibility switch: the AT-SPI bus reports itself enabled.
  virtual bool accessibilityEnabled() = 0;
  // Turns the switch on, as the desktop's own accessibility setting does; false when the
  // bus refused or cannot be reached.
  virtual bool enableAccessibility() = 0;
  // Global key events can be listened to (XInput2 2.x on the display).
  virtual bool keyEventsObservable() = 0;
  // Synthetic key events can be posted (XTEST on the display).
  virtual bool keyEventsPostable() = 0;
};

}  // namespace tovik
