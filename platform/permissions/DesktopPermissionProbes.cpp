/*
 * Answers each permission question by asking the desktop facility behind it, storing no answer
 * here, so that the next call asks again.
 */
#include "platform/permissions/DesktopPermissionProbes.h"

#include "platform/pulse/SoundServerProbe.h"
#include "platform/x11/X11Capabilities.h"

namespace tovik {

DesktopPermissionProbes::DesktopPermissionProbes(a11y::AccessibilitySwitch accessibility)
    : accessibility_(std::move(accessibility)) {}

bool DesktopPermissionProbes::soundServerAnswers() { return pulse::soundServerAnswers(); }

// A switch whose state cannot be read counts as off.
bool DesktopPermissionProbes::accessibilityEnabled() { return accessibility_.isEnabled().value_or(false); }

bool DesktopPermissionProbes::enableAccessibility() { return accessibility_.setEnabled(true); }

bool DesktopPermissionProbes::keyEventsObservable() { return x11::xInput2Present(); }

bool DesktopPermissionProbes::keyEventsPostable() { return x11::xTestPresent(); }

}  // namespace tovik
