/*
 * Turns the yes or no answers of the probes into permission statuses and request results. Nothing
 * is cached, so a status can differ between two calls. Only requestAccessibility tries to change
 * anything; the other requests just report what their probe says now.
 */
#include "system/permissions/Permissions.h"

namespace tovik {

// Only the address of probes is kept, so it must outlive this object.
Permissions::Permissions(PermissionProbes& probes, Log log) : probes_(&probes), log_(std::move(log)) {}

PermissionStatus Permissions::fromProbe(bool answer) {
  return answer ? PermissionStatus::granted : PermissionStatus::denied;
}

PermissionStatus Permissions::status(PermissionKind kind) const {
  switch (kind) {
    case PermissionKind::microphone: return microphoneStatus();
    case PermissionKind::accessibility: return fromProbe(probes_->accessibilityEnabled());
    case PermissionKind::inputMonitoring: return fromProbe(probes_->keyEventsObservable());
  }
  return PermissionStatus::denied;
}

PermissionStatus Permissions::microphoneStatus() const { return fromProbe(probes_->soundServerAnswers()); }

Task<bool> Permissions::requestMicrophone() { co_return probes_->soundServerAnswers(); }

bool Permissions::requestAccessibility() {
  // Already on means the switch is not touched. Otherwise it is turned on and then read again, so
  // an accepted request still answers false if the bus does not report itself enabled.
  if (probes_->accessibilityEnabled()) return true;
  if (!probes_->enableAccessibility()) {
    // The log may be unset, and calling an empty std::function would throw.
    if (log_) log_("Permissions: the accessibility bus did not accept the switch");
    return false;
  }
  // The switch's own answer, read back, is the new status.
  return probes_->accessibilityEnabled();
}

bool Permissions::requestInputMonitoring() { return probes_->keyEventsObservable(); }

bool Permissions::canPostEvents() const { return probes_->keyEventsPostable(); }

void Permissions::openSystemSettings(PermissionKind kind) {
  if (log_) log_("Permissions: no settings page for " + std::string(rawValue(kind)) + " on this desktop");
}

void Permissions::openKeyboardSettings() {
  if (log_) log_("Permissions: no keyboard settings page on this desktop");
}

}  // namespace tovik
