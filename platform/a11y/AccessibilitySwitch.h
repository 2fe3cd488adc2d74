#pragma once

#include <optional>
#include <string>

namespace tovik::a11y {

// The desktop's accessibility switch: the property `IsEnabled` of `org.a11y.Status` on the
// AT-SPI bus launcher (`org.a11y.Bus` at /org/a11y/bus on the session bus). Toolkits expose
// their applications' accessible trees only while it is on.
//
// Each call opens a private connection to the session bus (never the process-wide one, so
// the bus going away cannot end the process) and waits at most `callTimeoutMs` for the
// answer. `busAddress` empty means $DBUS_SESSION_BUS_ADDRESS, read at the call.
class AccessibilitySwitch {
 public:
  static constexpr int callTimeoutMs = 1000;

  explicit AccessibilitySwitch(std::string busAddress = {});

  // None when the bus or the launcher cannot be reached or answers something else.
  std::optional<bool> isEnabled() const;
  // True when the launcher accepted the new value.
  bool setEnabled(bool enabled) const;

 private:
  std::string busAddress_;
};

}  // namespace tovik::a11y
