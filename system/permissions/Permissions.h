#pragma once

#include <functional>
#include <string>

#include "core/async/Task.h"
#include "system/permissions/PermissionKind.h"
#include "system/permissions/PermissionProbes.h"

namespace tovik {

// The one place that knows the permissions dictation needs: each status, each request and
// the settings openers. Keeps no state: every call asks the probes again. The microphone is
// granted or denied, never notDetermined (a missing microphone is the recorder's
// `noInputDevice`, not a permission); accessibility and input monitoring are granted or
// denied. Requests answer their probe, except accessibility, whose request turns the
// desktop's switch on first. The desktop has no privacy settings pages: the openers log a
// line and do nothing.
//
// Calls block for as long as the probe takes (bounded; see PermissionProbes).
class Permissions {
 public:
  using Log = std::function<void(std::string)>;

  Permissions(PermissionProbes& probes, Log log);

  PermissionStatus status(PermissionKind kind) const;
  PermissionStatus microphoneStatus() const;
  // Answers whether the microphone may be used now.
  Task<bool> requestMicrophone();
  // Turns the accessibility switch on when it is off; answers whether it is on now.
  bool requestAccessibility();
  bool requestInputMonitoring();
  bool canPostEvents() const;
  void openSystemSettings(PermissionKind kind);
  void openKeyboardSettings();

 private:
  static PermissionStatus fromProbe(bool answer);

  PermissionProbes* probes_;
  Log log_;
};

}  // namespace tovik
