/*
 * Turns raw key events and times into recording actions with a small state machine. handle() first
 * lets tick() close an expired double-tap wait, then classify() decides what the input means for
 * the trigger, and process() changes the state and appends the actions in order. The class reads
 * no clock: the caller passes the time in and uses nextDeadline() to learn when tick() is due.
 * reconcile() and dropSessionIfNotRecording() bring the state back in line when it no longer
 * matches the keyboard or the application. The JSON functions at the end store and load the
 * trigger.
 */
#include "system/hotkey/HotkeyDecider.h"

#include <nlohmann/json.hpp>

#include "core/error/Error.h"
#include "system/hotkey/KeyTime.h"

namespace tovik {

using keytime::reached;
using keytime::within;

KeyModifiers HotkeyTrigger::flag() const {
  switch (kind_) {
    case Kind::fn:
      return KeyModifiers::fn;
    case Kind::rightOption:
      return KeyModifiers::option;
    case Kind::rightCommand:
      return KeyModifiers::command;
    case Kind::rightControl:
      return KeyModifiers::control;
    case Kind::combo:
      break;
  }
  return {};
}

std::string_view toString(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::pressBegan:
      return "pressBegan";
    case HotkeyAction::pressEnded:
      return "pressEnded";
    case HotkeyAction::doubleTap:
      return "doubleTap";
    case HotkeyAction::chordCancelled:
      return "chordCancelled";
    case HotkeyAction::chordIgnored:
      return "chordIgnored";
    case HotkeyAction::cancel:
      return "cancel";
  }
  return "unknown";
}

// Two names differ from their enumerators: pressed gives "held" and locked gives "handsFree".
std::string_view hotkeyStateName(const HotkeyDecider::State& state) {
  using K = HotkeyDecider::State::Kind;
  switch (state.kind) {
    case K::pressed:
      return "held";
    case K::awaitingSecondTap:
      return "awaitingSecondTap";
    case K::idle:
      return "idle";
    case K::locked:
      return "handsFree";
    case K::waitingRelease:
      return "waitingRelease";
  }
  return "idle";
}

HotkeyDecider::HotkeyDecider(Configuration configuration) : configuration_(configuration) {}

// awaitingSecondTap counts because pressEnded has not been reported yet. waitingRelease does not:
// its session has ended, or its press never began one.
bool HotkeyDecider::isRecording() const {
  return state_.kind == State::Kind::pressed || state_.kind == State::Kind::awaitingSecondTap ||
         state_.kind == State::Kind::locked;
}

std::optional<double> HotkeyDecider::nextDeadline() const {
  if (state_.kind != State::Kind::awaitingSecondTap) return std::nullopt;
  return state_.time + configuration_.doubleTapWindow;
}

// The flag survives the steps within one session (pressed, awaitingSecondTap, locked) and is
// cleared when the session ends, so chordIgnored is reported at most once per session.
void HotkeyDecider::become(State next, bool clearFlag) {
  state_ = next;
  if (clearFlag) chordIgnoredReported_ = false;
}

// A lone tap gets its pressEnded here, not at its release, because until the window closes it may
// be the first half of a double tap.
std::vector<HotkeyAction> HotkeyDecider::tick(double now) {
  if (state_.kind == State::Kind::awaitingSecondTap && reached(now, state_.time + configuration_.doubleTapWindow)) {
    become(State::idle(), true);
    return {HotkeyAction::pressEnded};
  }
  return {};
}

// No value means the input is not a trigger event, and process() may still take it for a chord or
// Escape. `ignore` means it concerns the trigger but must have no effect at all.
std::optional<HotkeyDecider::TriggerEvent> HotkeyDecider::classify(const KeyInput& input) const {
  const HotkeyTrigger& trigger = configuration_.trigger;
  if (trigger.isModifierOnly()) {
    if (input.kind != KeyInput::Kind::flagsChanged || input.keyCode != trigger.keyCode()) return std::nullopt;
    const KeyModifiers flag = trigger.flag();
    const bool flagPresent = input.modifiers.contains(flag);
    switch (state_.kind) {
      case State::Kind::pressed:
      case State::Kind::waitingRelease:
        if (!flagPresent) return TriggerEvent::up;
        // The key code names the key that changed: while the right key is down its next
        // change is its release, whatever the shared flag says because of the left key.
        // fn has no twin, so its flag still being set means it has not been released.
        return trigger.kind() == HotkeyTrigger::Kind::fn ? TriggerEvent::ignore : TriggerEvent::up;
      case State::Kind::idle:
      case State::Kind::awaitingSecondTap:
      case State::Kind::locked:
        // A press counts only with no other modifier down: right Option pressed while Shift is
        // held starts nothing.
        if (flagPresent && (input.modifiers - flag).isEmpty()) return TriggerEvent::down;
        return std::nullopt;
    }
    return std::nullopt;
  }

  if (input.keyCode != trigger.keyCode()) return std::nullopt;
  // Modifiers are not compared on release, so letting go of Control before the main key still ends
  // the press.
  if (input.kind == KeyInput::Kind::keyUp) return TriggerEvent::up;
  if (input.kind == KeyInput::Kind::flagsChanged) return std::nullopt;
  if (input.isRepeat) return TriggerEvent::ignore;
  KeyModifiers modifiers = input.modifiers;
  // The comparison below is exact, so an fn flag the trigger does not ask for would otherwise
  // block it.
  if (!trigger.modifiers().contains(KeyModifiers::fn)) modifiers.remove(KeyModifiers::fn);
  if (modifiers == trigger.modifiers()) return TriggerEvent::down;
  // During a session the trigger's key with different modifiers must not pass for a foreign key,
  // which would cancel the session as a chord.
  return state_.kind == State::Kind::idle ? std::nullopt : std::optional(TriggerEvent::ignore);
}

std::vector<HotkeyAction> HotkeyDecider::handle(const KeyInput& input, double now) {
  // Must come before classify(), which depends on the state. With a window of 0.4 s and a release
  // at 10.0, a trigger press at 10.5 yields pressEnded and then pressBegan, not doubleTap.
  std::vector<HotkeyAction> out = tick(now);
  // The globe key's own presses never reach classification: they can neither start a press
  // nor count as a chord. Its flag changes are classified as usual.
  if (input.keyCode == KeyCode::globe && input.kind != KeyInput::Kind::flagsChanged) return out;
  const auto event = classify(input);
  if (event == TriggerEvent::ignore) return out;
  process(input, event, now, out);
  return out;
}

void HotkeyDecider::process(const KeyInput& input, std::optional<TriggerEvent> event, double now,
                            std::vector<HotkeyAction>& out) {
  const bool isEscape = input.kind == KeyInput::Kind::keyDown && input.keyCode == KeyCode::escape;
  switch (state_.kind) {
    case State::Kind::idle:
      if (event == TriggerEvent::down) {
        // A press during the cooldown is swallowed together with its release, and the deadline is
        // dropped, so only one press is lost. With a cooldown of 0.5 s set at 20.0, a press at
        // 20.3 does nothing, but another at 20.4 starts a recording.
        if (cooldownUntil_ && !reached(now, *cooldownUntil_)) {
          cooldownUntil_.reset();
          become(State::waitingRelease(), true);
        } else {
          cooldownUntil_.reset();
          out.push_back(HotkeyAction::pressBegan);
          become(State::pressed(now), false);
        }
      }
      return;

    case State::Kind::pressed:
      if (event == TriggerEvent::down) return;
      if (event == TriggerEvent::up) {
        // With tapMaxDuration 0.25, a press at 5.0 released at 5.2 reports nothing yet and waits
        // for a second tap; released at 5.6 it ends at once.
        if (configuration_.doubleTapEnabled && within(now - state_.time, configuration_.tapMaxDuration)) {
          become(State::awaitingSecondTap(now), false);
        } else {
          out.push_back(HotkeyAction::pressEnded);
          become(State::idle(), true);
        }
        return;
      }
      if (isEscape) {
        out.push_back(HotkeyAction::cancel);
        // The trigger is still down here, so its release has to be absorbed before a new press can
        // count.
        become(State::waitingRelease(), true);
        return;
      }
      processPressedOther(input, now, out);
      return;

    case State::Kind::awaitingSecondTap:
      if (event == TriggerEvent::down) {
        out.push_back(HotkeyAction::doubleTap);
        become(State::locked(), false);
      } else if (!event && input.kind == KeyInput::Kind::keyDown) {
        // Another key between the taps replaces the pending pressEnded; going idle keeps tick()
        // from reporting it as well.
        out.push_back(isEscape ? HotkeyAction::cancel : HotkeyAction::chordCancelled);
        become(State::idle(), true);
      }
      return;

    case State::Kind::locked:
      if (event == TriggerEvent::down) {
        out.push_back(HotkeyAction::pressEnded);
        // The cooldown is armed only when a trigger press ends hands-free recording, not when
        // Escape does.
        cooldownUntil_ = now + configuration_.restartCooldown;
        become(State::waitingRelease(), true);
      } else if (!event && isEscape) {
        out.push_back(HotkeyAction::cancel);
        become(State::idle(), true);
      }
      return;

    case State::Kind::waitingRelease:
      if (event == TriggerEvent::up) become(State::idle(), true);
      return;
  }
}

// Another input while the trigger is held: a key-up or a change of only the trigger's own
// flag means nothing; any other key-down or added modifier is a chord.
void HotkeyDecider::processPressedOther(const KeyInput& input, double now, std::vector<HotkeyAction>& out) {
  if (input.kind == KeyInput::Kind::keyUp) return;
  if (input.kind == KeyInput::Kind::flagsChanged) {
    const HotkeyTrigger& trigger = configuration_.trigger;
    // For a key combination no modifier change is a chord, so releasing Control while the main key
    // stays down has no effect.
    if (!trigger.isModifierOnly() || (input.modifiers - trigger.flag()).isEmpty()) return;
  }
  // Measured from the start of the press: with a window of 0.3 s and a press at 8.0, another key
  // at 8.2 cancels the recording, while one at 9.0 is reported once and the recording goes on.
  if (within(now - state_.time, configuration_.chordCancelWindow)) {
    out.push_back(HotkeyAction::chordCancelled);
    become(State::waitingRelease(), true);
  } else if (!chordIgnoredReported_) {
    out.push_back(HotkeyAction::chordIgnored);
    chordIgnoredReported_ = true;
  }
}

// Makes up for a release that was never delivered. The other states do not depend on the trigger
// being held, so they stay as they are.
std::vector<HotkeyAction> HotkeyDecider::reconcile(bool triggerHeld, double now) {
  if (triggerHeld) return {};
  switch (state_.kind) {
    case State::Kind::pressed: {
      const HotkeyTrigger& trigger = configuration_.trigger;
      // An artificial release with no modifiers, which classify() reads as `up`. Going through
      // handle() keeps the tap rule, so a short press still waits for its second tap.
      const KeyInput release = trigger.isModifierOnly()
                                   ? KeyInput{KeyInput::Kind::flagsChanged, trigger.keyCode(), {}, false}
                                   : KeyInput{KeyInput::Kind::keyUp, trigger.keyCode(), {}, false};
      return handle(release, now);
    }
    case State::Kind::waitingRelease:
      become(State::idle(), true);
      return {};
    default:
      return {};
  }
}

// Returns true when a session was dropped. No action is emitted, so the caller learns of it only
// from this result.
bool HotkeyDecider::dropSessionIfNotRecording(bool appIsRecording) {
  if (appIsRecording || !isRecording()) return false;
  become(State::idle(), true);
  return true;
}

void HotkeyDecider::reset() {
  state_ = State::idle();
  cooldownUntil_.reset();
  chordIgnoredReported_ = false;
}

void HotkeyDecider::update(Configuration configuration) {
  configuration_ = configuration;
  // A press begun under the old trigger cannot be followed with the new one, so the session is
  // forgotten without a pressEnded.
  reset();
}

}  // namespace tovik

namespace {

[[noreturn]] void typeMismatch(const char* text) { throw tovik::Error("DecodingError", "typeMismatch", text); }

}  // namespace

// Expects exactly one known case name, as in {"fn": {}}. Two of them are refused, while unknown
// extra keys are not counted.
tovik::HotkeyTrigger nlohmann::adl_serializer<tovik::HotkeyTrigger>::from_json(const nlohmann::json& j) {
  using tovik::HotkeyTrigger;
  if (!j.is_object()) typeMismatch("Expected an object for the hotkey trigger.");
  static constexpr const char* kCases[] = {"fn", "rightOption", "rightCommand", "rightControl", "combo"};
  const char* found = nullptr;
  int count = 0;
  for (const char* name : kCases) {
    if (j.contains(name)) {
      found = name;
      ++count;
    }
  }
  if (count != 1) typeMismatch("Invalid number of keys found, expected one.");
  const nlohmann::json& payload = j.at(found);
  if (!payload.is_object()) typeMismatch("Expected an object for the hotkey trigger's payload.");
  const std::string_view name = found;
  if (name == "fn") return HotkeyTrigger::fn();
  if (name == "rightOption") return HotkeyTrigger::rightOption();
  if (name == "rightCommand") return HotkeyTrigger::rightCommand();
  if (name == "rightControl") return HotkeyTrigger::rightControl();
  if (!payload.contains("keyCode") || !payload.contains("modifiers")) {
    throw tovik::Error("DecodingError", "keyNotFound", "A key combination needs \"keyCode\" and \"modifiers\".");
  }
  const nlohmann::json& code = payload.at("keyCode");
  // Checked before the cast below, which would turn 65536 into 0.
  if (!code.is_number_integer() || code.get<std::int64_t>() < 0 || code.get<std::int64_t>() > 0xFFFF) {
    throw tovik::Error("DecodingError", "dataCorrupted", "A key code must be a number from 0 to 65535.");
  }
  return HotkeyTrigger::combo(static_cast<std::uint16_t>(code.get<std::int64_t>()),
                              payload.at("modifiers").get<tovik::KeyModifiers>());
}

// Cases without data still get an empty object, because from_json() refuses any other payload.
void nlohmann::adl_serializer<tovik::HotkeyTrigger>::to_json(nlohmann::json& j, const tovik::HotkeyTrigger& t) {
  using K = tovik::HotkeyTrigger::Kind;
  switch (t.kind()) {
    case K::fn:
      j = {{"fn", nlohmann::json::object()}};
      return;
    case K::rightOption:
      j = {{"rightOption", nlohmann::json::object()}};
      return;
    case K::rightCommand:
      j = {{"rightCommand", nlohmann::json::object()}};
      return;
    case K::rightControl:
      j = {{"rightControl", nlohmann::json::object()}};
      return;
    case K::combo:
      j = {{"combo", {{"keyCode", t.keyCode()}, {"modifiers", t.modifiers()}}}};
      return;
  }
}
