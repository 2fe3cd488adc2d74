#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/reporting/DiagnosticsReport.h"
#include "system/hotkey/KeyCodes.h"
#include "system/hotkey/TriggerWatch.h"

namespace tovik {

// The hotkey part of a problem report: whether the dictation key works and, if not, why.
// The hotkey monitor fills it on request; times are seconds of uptime measured back from
// the moment of the snapshot.
struct HotkeySnapshot {
  struct Miss {
    TriggerWatch::Finding finding;
    double secondsAgo = 0;
    bool operator==(const Miss&) const = default;
  };

  enum class Verdict : std::uint8_t { noTap, tapOff, secureInput, deaf, missedPresses, untested, ok };

  bool tapExists = false;
  bool tapEnabled = false;
  bool secureInputNow = false;
  std::optional<double> secureInputOnFor;
  int secureInputOnCount = 0;
  double secureInputTotalSeconds = 0;
  std::string decider = "idle";
  std::optional<double> secondsRunning;
  std::optional<double> secondsSinceAnyEvent;
  std::optional<double> secondsSinceTriggerEvent;
  int triggerDownCount = 0;
  int pressBeganCount = 0;
  int reenabledCount = 0;
  int rebuiltCount = 0;
  std::optional<std::string> lastRebuildReason;
  int healthTicks = 0;
  std::uint32_t unseenSystemKeyEvents = 0;
  int missedPressCount = 0;
  bool missedSinceLastPress = false;
  std::optional<Miss> lastMiss;
  int phantomAcceptedCount = 0;
  KeyModifiers systemModifiersNow;
  KeyModifiers phantomNow;

  // Fills the fields the watch types know at `now`: the secure-input period and totals, the
  // unseen system events, the missed presses and the long-held modifiers.
  void takeWatchState(const TriggerWatch& watch, const SecureInputLog& secureLog, const PhantomModifiers& phantom,
                      const TapLiveness& liveness, double now);

  // The first that applies: no tap, tap off, secure input, deaf, missed presses, untested, ok.
  Verdict verdict() const;
  // The 14 lines of the report's hotkey section, in order.
  std::vector<DiagnosticsReport::Item> reportItems() const;
  // The English description of a finding, shared with the missed-press log line.
  static std::string describe(const TriggerWatch::Finding& finding);

  bool operator==(const HotkeySnapshot&) const = default;
};

}  // namespace tovik
