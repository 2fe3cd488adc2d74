#pragma once

#include <optional>
#include <string>

#include "core/reporting/DiagnosticsReport.h"
#include "system/hotkey/HotkeySnapshot.h"
#include "system/hotkey/KeyCodes.h"
#include "system/hotkey/TriggerWatch.h"

namespace tovik {
class HotkeyMonitor;
}

namespace tovik::app {

// The verdict of the live key check on the general settings page.
struct HotkeyKeyCheck {
  enum class Kind { otherModifiers, notPressed, notDelivered, secureInput, otherKeyCode, notAccepted, accepted };
  Kind kind = Kind::notPressed;
  std::string names;  // otherModifiers: the modifiers held

  // The check of the monitor's live status.
  static HotkeyKeyCheck from(const TriggerWatch::LiveStatus& status);
  // No monitor, or a monitor without a live status, gives none.
  static std::optional<HotkeyKeyCheck> of(HotkeyMonitor* monitor);

  // The names of a modifier set in the fixed order Shift, Control, Alt, Super, fn, joined by
  // ", "; the empty set gives the empty text.
  static std::string displayNames(KeyModifiers modifiers);

  std::string text() const;
  bool operator==(const HotkeyKeyCheck& other) const {
    return kind == other.kind && (kind != Kind::otherModifiers || names == other.names);
  }
};

// The dictation-key part of a problem report.
struct HotkeyReport {
  std::string verdict;
  DiagnosticsReport::Section section;

  static HotkeyReport from(const HotkeySnapshot& snapshot);
  static HotkeyReport make(HotkeyMonitor& monitor);
  bool operator==(const HotkeyReport&) const = default;
};

}  // namespace tovik::app
