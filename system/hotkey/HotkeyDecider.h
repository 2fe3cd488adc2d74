#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "system/hotkey/KeyCodes.h"

namespace tovik {

// The dictation key: one of four modifier keys, or a key combination. Right Control is the
// key whose lone press no application on X takes for anything.
class HotkeyTrigger {
 public:
  enum class Kind : std::uint8_t { fn, rightOption, rightCommand, combo, rightControl };

  static HotkeyTrigger fn() { return HotkeyTrigger(Kind::fn, KeyCode::fn, {}); }
  static HotkeyTrigger rightOption() { return HotkeyTrigger(Kind::rightOption, KeyCode::rightOption, {}); }
  static HotkeyTrigger rightCommand() { return HotkeyTrigger(Kind::rightCommand, KeyCode::rightCommand, {}); }
  static HotkeyTrigger rightControl() { return HotkeyTrigger(Kind::rightControl, KeyCode::rightControl, {}); }
  static HotkeyTrigger combo(std::uint16_t keyCode, KeyModifiers modifiers) {
    return HotkeyTrigger(Kind::combo, keyCode, modifiers);
  }

  Kind kind() const { return kind_; }
  bool isModifierOnly() const { return kind_ != Kind::combo; }
  // The trigger key's code: the modifier key's own, or the combination's key.
  std::uint16_t keyCode() const { return keyCode_; }
  // The combination's modifiers; empty for a modifier-only trigger.
  KeyModifiers modifiers() const { return modifiers_; }
  // The flag a modifier-only trigger sets while held; empty for a combination.
  KeyModifiers flag() const;
  // An Alt or Super key alone: its lone press and release opens menus or launchers, so the
  // monitor masks it while it is held.
  bool needsMasking() const { return kind_ == Kind::rightOption || kind_ == Kind::rightCommand; }

  bool operator==(const HotkeyTrigger&) const = default;

 private:
  HotkeyTrigger(Kind kind, std::uint16_t keyCode, KeyModifiers modifiers)
      : kind_(kind), keyCode_(keyCode), modifiers_(modifiers) {}

  Kind kind_;
  std::uint16_t keyCode_;
  KeyModifiers modifiers_;
};

enum class HotkeyAction : std::uint8_t { pressBegan, pressEnded, doubleTap, chordCancelled, chordIgnored, cancel };
std::string_view toString(HotkeyAction action);

// The pure state machine of the dictation key: key inputs of one trigger, each stamped with
// the uptime at which it arrived, become hotkey actions. It owns no clock and no timer; its
// owner arms a timer for `nextDeadline()` and calls `tick` when it fires.
class HotkeyDecider {
 public:
  struct Configuration {
    HotkeyTrigger trigger;
    bool doubleTapEnabled = true;
    double tapMaxDuration = 0.3;      // longest press that is still a tap
    double doubleTapWindow = 0.35;    // after a tap's release, for the second press
    double chordCancelWindow = 0.5;   // after a press began, another key cancels
    double restartCooldown = 0.4;     // after hands-free ends, a new press is swallowed

    explicit Configuration(HotkeyTrigger t) : trigger(t) {}
    bool operator==(const Configuration&) const = default;
  };

  struct State {
    enum class Kind : std::uint8_t { pressed, awaitingSecondTap, idle, locked, waitingRelease };
    Kind kind = Kind::idle;
    // The press time in `pressed`, the tap's release in `awaitingSecondTap`; 0 otherwise.
    double time = 0;

    static State pressed(double since) { return {Kind::pressed, since}; }
    static State awaitingSecondTap(double releasedAt) { return {Kind::awaitingSecondTap, releasedAt}; }
    static State idle() { return {Kind::idle, 0}; }
    static State locked() { return {Kind::locked, 0}; }
    static State waitingRelease() { return {Kind::waitingRelease, 0}; }
    bool operator==(const State&) const = default;
  };

  explicit HotkeyDecider(Configuration configuration);
  explicit HotkeyDecider(HotkeyTrigger trigger) : HotkeyDecider(Configuration(trigger)) {}

  const Configuration& configuration() const { return configuration_; }
  const State& state() const { return state_; }
  std::optional<double> cooldownUntil() const { return cooldownUntil_; }
  bool chordIgnoredReported() const { return chordIgnoredReported_; }

  bool isRecording() const;
  std::optional<double> nextDeadline() const;

  std::vector<HotkeyAction> handle(const KeyInput& input, double now);
  std::vector<HotkeyAction> tick(double now);
  // For when events may have been lost (the tap was off or rebuilt).
  std::vector<HotkeyAction> reconcile(bool triggerHeld, double now);
  bool dropSessionIfNotRecording(bool appIsRecording);
  void reset();
  void update(Configuration configuration);

 private:
  enum class TriggerEvent : std::uint8_t { down, up, ignore };
  std::optional<TriggerEvent> classify(const KeyInput& input) const;
  void process(const KeyInput& input, std::optional<TriggerEvent> event, double now,
               std::vector<HotkeyAction>& out);
  void processPressedOther(const KeyInput& input, double now, std::vector<HotkeyAction>& out);
  void become(State next, bool clearFlag);

  Configuration configuration_;
  State state_;
  std::optional<double> cooldownUntil_;
  bool chordIgnoredReported_ = false;
};

// The state names of log lines and the diagnostics report: "held", "awaitingSecondTap",
// "idle", "handsFree", "waitingRelease".
std::string_view hotkeyStateName(const HotkeyDecider::State& state);

}  // namespace tovik

// JSON: {"fn": {}}, {"rightOption": {}}, {"rightCommand": {}}, {"rightControl": {}},
// {"combo": {"keyCode": 9, "modifiers": 12}}. Decoding throws tovik::Error (DecodingError)
// unless exactly one of the five case keys is present; other keys are ignored.
template <>
struct nlohmann::adl_serializer<tovik::HotkeyTrigger> {
  static tovik::HotkeyTrigger from_json(const nlohmann::json& j);
  static void to_json(nlohmann::json& j, const tovik::HotkeyTrigger& trigger);
};

template <>
struct std::hash<tovik::HotkeyTrigger> {
  std::size_t operator()(const tovik::HotkeyTrigger& t) const noexcept {
    return (static_cast<std::size_t>(t.kind()) << 24) ^ (static_cast<std::size_t>(t.keyCode()) << 8) ^
           t.modifiers().rawValue();
  }
};
