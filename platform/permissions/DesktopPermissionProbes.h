#pragma once

#include "platform/a11y/AccessibilitySwitch.h"
#include "system/permissions/PermissionProbes.h"

namespace tovik {

// The probes on this desktop: the shared PulseAudio connection, the AT-SPI bus launcher's
// switch on the session bus, and the program's X display (X11Connection::open).
class DesktopPermissionProbes final : public PermissionProbes {
 public:
  explicit DesktopPermissionProbes(a11y::AccessibilitySwitch accessibility = a11y::AccessibilitySwitch());

  bool soundServerAnswers() override;
  bool accessibilityEnabled() override;
  bool enableAccessibility() override;
  bool keyEventsObservable() override;
  bool keyEventsPostable() override;

 private:
  a11y::AccessibilitySwitch accessibility_;
};

}  // namespace tovik
