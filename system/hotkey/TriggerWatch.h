#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system/hotkey/HotkeyDecider.h"
#include "system/hotkey/KeyCodes.h"
#include "system/hotkey/LogThrottle.h"

namespace tovik {

// Small value types that judge, from what the key tap delivered and what the system
// reports, whether the dictation key works. They call nothing outside themselves; all times
// are seconds of uptime given by the caller.

// Is the tap deaf: did the system count key events that the tap never received?
struct TapLiveness {
  std::optional<std::uint32_t> systemBaseline;  // system key-event count at the previous evaluation
  std::uint64_t tapBaseline = 0;                // tap's delivered count at the previous evaluation
  std::uint32_t unseen = 0;                     // system events counted since the tap last got one

  // `systemKeyDowns`: the system's wrapping 32-bit count of key-down plus flags-changed
  // events; `tapKeyDowns`: the same kinds delivered to the tap. True when judged deaf.
  bool evaluate(std::uint32_t systemKeyDowns, std::uint64_t tapKeyDowns, bool secureInput);

  bool operator==(const TapLiveness&) const = default;
};

// Was a press of a modifier-only trigger missed (held, nothing recognised), and what should
// be done about it? One watch per trigger. An episode runs from the moment the trigger is
// seen down until it is seen up.
struct TriggerWatch {
  struct Observation {
    double now = 0;
    bool triggerDown = false;       // held according to the system
    KeyModifiers systemModifiers;   // the system's current modifier flags
    bool deciderIdle = true;
    bool dictationActive = false;
    bool secureInput = false;
    bool ordinaryKeyDown = false;   // some key of KeyCode::ordinary() is held
    bool operator==(const Observation&) const = default;
  };

  struct Finding {
    enum class Kind : std::uint8_t { notDelivered, otherModifiers, accepted, otherKeyCode, notAccepted };
    Kind kind = Kind::notAccepted;
    bool tapDeliveredOther = false;  // notDelivered
    KeyModifiers event;              // otherModifiers: the others on the trigger's flag event
    KeyModifiers system;             // otherModifiers: the others the system reports held

    static Finding notDelivered(bool tapDeliveredOther) { return {Kind::notDelivered, tapDeliveredOther, {}, {}}; }
    static Finding otherModifiers(KeyModifiers event, KeyModifiers system) {
      return {Kind::otherModifiers, false, event, system};
    }
    static Finding accepted() { return {Kind::accepted, false, {}, {}}; }
    static Finding otherKeyCode() { return {Kind::otherKeyCode, false, {}, {}}; }
    static Finding notAccepted() { return {Kind::notAccepted, false, {}, {}}; }
    bool operator==(const Finding&) const = default;
  };

  struct Decision {
    enum class Kind : std::uint8_t { recheck, secureInputNotice, rebuildTap, logOnly, none };
    Kind kind = Kind::none;
    double at = 0;    // recheck
    Finding finding;  // secureInputNotice, rebuildTap, logOnly

    static Decision recheck(double at) { return {Kind::recheck, at, {}}; }
    static Decision secureInputNotice(Finding f) { return {Kind::secureInputNotice, 0, f}; }
    static Decision rebuildTap(Finding f) { return {Kind::rebuildTap, 0, f}; }
    static Decision logOnly(Finding f) { return {Kind::logOnly, 0, f}; }
    static Decision none() { return {}; }
    bool operator==(const Decision&) const = default;
  };

  struct LiveStatus {
    enum class Kind : std::uint8_t {
      otherModifiers, notPressed, notDelivered, notDeliveredSecureInput, otherKeyCode, notAccepted, accepted
    };
    Kind kind = Kind::notPressed;
    KeyModifiers others;  // otherModifiers
    bool operator==(const LiveStatus&) const = default;
  };

  struct Miss {
    Finding finding;
    double at = 0;
    bool operator==(const Miss&) const = default;
  };

  struct FlagEvent {
    bool keyCodeMatches = false;
    KeyModifiers others;
    bool operator==(const FlagEvent&) const = default;
  };

  // How long a trigger may be held with nothing recognised before it counts as missed, and
  // how often this watch may ask for the tap to be rebuilt.
  static constexpr double kSuspectFor = 0.5;
  static constexpr double kRebuildInterval = 10;

  explicit TriggerWatch(HotkeyTrigger t) : trigger(t) {}

  // Every input the tap delivers.
  void note(const KeyInput& input);
  Decision evaluate(const Observation& o);
  LiveStatus liveStatus(bool triggerDown, KeyModifiers systemModifiers, bool secureInput) const;
  // A trigger that is already down when watching starts is never judged.
  void reset(bool triggerHeld);
  // The decider took a press in this episode.
  void noteRecognised(double now) {
    recognised = true;
    lastRecognisedAt = now;
  }

  HotkeyTrigger trigger;
  bool sawAnyEvent = false;
  std::optional<FlagEvent> ownFlagEvent;
  bool recognised = false;
  bool fired = false;
  std::optional<double> suspectSince;
  std::optional<double> lastRebuild;
  int missedPresses = 0;
  std::optional<Miss> lastMiss;
  std::optional<double> lastRecognisedAt;

 private:
  Finding findingNow(KeyModifiers systemModifiers) const;
};

// Modifiers the system has reported held for a long time without any key event of their
// own (a stuck flag makes every trigger press look like a combination).
struct PhantomModifiers {
  static constexpr double kHeldFor = 30;
  // Tracked in this order; fn is not tracked.
  static const std::vector<KeyModifiers>& each();
  // The key codes of a tracked modifier's two keys.
  static std::vector<std::uint16_t> keys(KeyModifiers modifier);

  void observe(KeyModifiers system, double now);
  // Every delivered flags-changed event.
  void note(KeyModifiers eventModifiers, std::uint16_t keyCode, double now);
  KeyModifiers phantoms(double now) const;

  std::map<std::uint8_t, double> heldSince;  // a modifier's raw byte -> held since
};

// Secure input on and off, with totals and a limited log.
struct SecureInputLog {
  LogThrottle throttle{4, 600};
  bool isOn = false;
  std::optional<double> onSince;
  int onCount = 0;
  double totalClosed = 0;
  double lastOnDuration = 0;
  bool loggedOn = false;
  int unloggedChanges = 0;

  // The log line to write, if any.
  std::optional<std::string> observe(bool on, double now);
};

// Whole seconds, halves away from zero, as every duration of these log and report lines.
std::string wholeSeconds(double seconds);

}  // namespace tovik
