/*
 * Judges the health of the key tap by comparing what it delivered with what the system reports.
 * TriggerWatch collects delivered events through note and is told of accepted presses; evaluate,
 * called with system observations, then decides whether a held trigger was missed and what to do.
 * TapLiveness compares event counts, PhantomModifiers times modifiers that stay held, and
 * SecureInputLog keeps periods and log lines. Each keeps its own state between calls and relies on
 * the caller's times not running backwards.
 */
#include "system/hotkey/TriggerWatch.h"

#include <cmath>
#include <limits>

#include "system/hotkey/KeyTime.h"

namespace tovik {

using keytime::reached;

// The first call, secure input and any change in the tap's count start the tally afresh. Otherwise
// system counts of 100, 104 and 106 with an unchanged tap count give 4 unseen, then 6, and the
// second result is deaf.
bool TapLiveness::evaluate(std::uint32_t systemKeyDowns, std::uint64_t tapKeyDowns, bool secureInput) {
  if (secureInput || !systemBaseline || tapKeyDowns != tapBaseline) {
    unseen = 0;
    systemBaseline = systemKeyDowns;
    tapBaseline = tapKeyDowns;
    return false;
  }
  // The system counter wraps at 2^32, so the difference is taken modulo 2^32. The running
  // total saturates instead of wrapping: a count that wrapped back to a small number would
  // pass a deaf tap off as alive.
  const std::uint32_t added = systemKeyDowns - *systemBaseline;
  unseen = added > std::numeric_limits<std::uint32_t>::max() - unseen ? std::numeric_limits<std::uint32_t>::max()
                                                                       : unseen + added;
  systemBaseline = systemKeyDowns;
  return unseen > 5;
}

void TriggerWatch::note(const KeyInput& input) {
  if (!trigger.isModifierOnly()) return;
  const KeyModifiers flag = trigger.flag();
  if (input.kind != KeyInput::Kind::flagsChanged) {
    sawAnyEvent = true;
  } else if (input.modifiers.contains(flag)) {
    sawAnyEvent = true;
    ownFlagEvent = FlagEvent{input.keyCode == trigger.keyCode(), input.modifiers - flag};
  } else {
    // The trigger is up as far as the tap knows: a new episode begins; a judged one stays judged.
    sawAnyEvent = false;
    // fired is left alone here: only evaluate, on seeing the trigger up in the system, or reset
    // may open a judged episode again.
    ownFlagEvent.reset();
    recognised = false;
    suspectSince.reset();
  }
}

// Only the episode is cleared. The miss totals and lastRebuild stay, so the limit on rebuilds
// holds across episodes.
void TriggerWatch::reset(bool triggerHeld) {
  sawAnyEvent = false;
  ownFlagEvent.reset();
  recognised = false;
  suspectSince.reset();
  fired = triggerHeld;
}

// Goes from the least evidence to the most: each test relies on the ones before it having ruled
// out their case.
TriggerWatch::Finding TriggerWatch::findingNow(KeyModifiers systemModifiers) const {
  if (!ownFlagEvent) return Finding::notDelivered(sawAnyEvent);
  if (!ownFlagEvent->keyCodeMatches) return Finding::otherKeyCode();
  if (!ownFlagEvent->others.isEmpty()) return Finding::otherModifiers(ownFlagEvent->others, systemModifiers - trigger.flag());
  return Finding::notAccepted();
}

TriggerWatch::Decision TriggerWatch::evaluate(const Observation& o) {
  if (!trigger.isModifierOnly()) return Decision::none();
  if (!o.triggerDown) {
    reset(false);
    return Decision::none();
  }
  if (fired) return Decision::none();
  if (o.ordinaryKeyDown) {
    // A key combination is being held, which is not a missed press.
    fired = true;
    return Decision::none();
  }
  if (recognised || !o.deciderIdle || o.dictationActive) {
    // The half second must pass without a break, so it starts over once the decider is idle again.
    suspectSince.reset();
    return Decision::none();
  }
  if (!suspectSince) {
    suspectSince = o.now;
    return Decision::recheck(o.now + kSuspectFor);
  }
  // First suspected at 10.0, the trigger is asked about again at 10.5; a call at 10.3 repeats that
  // same deadline instead of moving it.
  if (!reached(o.now, *suspectSince + kSuspectFor)) return Decision::recheck(*suspectSince + kSuspectFor);

  const Finding finding = findingNow(o.systemModifiers);
  // Set before the action is chosen, so one episode gives at most one miss, whatever the outcome.
  fired = true;
  suspectSince.reset();
  ++missedPresses;
  lastMiss = Miss{finding, o.now};

  // From here on the cheaper explanations go first. If the trigger's flag came through or other
  // modifiers are held, a rebuild is not the answer.
  if (ownFlagEvent || !(o.systemModifiers - trigger.flag()).isEmpty()) return Decision::logOnly(finding);
  if (o.secureInput) return Decision::secureInputNotice(finding);
  if (sawAnyEvent) return Decision::logOnly(finding);  // the tap is alive
  // After a rebuild request at 20, misses before 30 are only logged.
  if (lastRebuild && !reached(o.now, *lastRebuild + kRebuildInterval)) return Decision::logOnly(finding);
  lastRebuild = o.now;
  return Decision::rebuildTap(finding);
}

// Follows the order of findingNow but changes nothing and does not wait for the half second, so it
// can be asked at any moment.
TriggerWatch::LiveStatus TriggerWatch::liveStatus(bool triggerDown, KeyModifiers, bool secureInput) const {
  using K = LiveStatus::Kind;
  if (!trigger.isModifierOnly() || !triggerDown) return {K::notPressed, {}};
  if (recognised) return {K::accepted, {}};
  if (!ownFlagEvent) return {secureInput ? K::notDeliveredSecureInput : K::notDelivered, {}};
  if (!ownFlagEvent->keyCodeMatches) return {K::otherKeyCode, {}};
  if (!ownFlagEvent->others.isEmpty()) return {K::otherModifiers, ownFlagEvent->others};
  return {K::notAccepted, {}};
}

const std::vector<KeyModifiers>& PhantomModifiers::each() {
  static const std::vector<KeyModifiers> list = {KeyModifiers::shift, KeyModifiers::control, KeyModifiers::option,
                                                 KeyModifiers::command};
  return list;
}

std::vector<std::uint16_t> PhantomModifiers::keys(KeyModifiers modifier) {
  if (modifier == KeyModifiers::shift) return {KeyCode::leftShift, KeyCode::rightShift};
  if (modifier == KeyModifiers::control) return {KeyCode::leftControl, KeyCode::rightControl};
  if (modifier == KeyModifiers::option) return {KeyCode::leftOption, KeyCode::rightOption};
  if (modifier == KeyModifiers::command) return {KeyCode::leftCommand, KeyCode::rightCommand};
  return {};
}

void PhantomModifiers::observe(KeyModifiers system, double now) {
  for (KeyModifiers m : each()) {
    if (!system.contains(m)) {
      heldSince.erase(m.rawValue());
    } else {
      heldSince.emplace(m.rawValue(), now);  // a known start does not move
    }
  }
}

// An event of another key that carries the flag leaves the clock running; one without the flag
// ends the hold.
void PhantomModifiers::note(KeyModifiers eventModifiers, std::uint16_t keyCode, double now) {
  for (KeyModifiers m : each()) {
    if (!eventModifiers.contains(m)) {
      heldSince.erase(m.rawValue());
      continue;
    }
    // An event of the modifier's own key shows it is really held: its clock starts again.
    for (std::uint16_t k : keys(m)) {
      if (k == keyCode) heldSince[m.rawValue()] = now;
    }
  }
}

KeyModifiers PhantomModifiers::phantoms(double now) const {
  KeyModifiers out;
  for (const auto& [raw, since] : heldSince) {
    // Held since 100 with no event of its own keys, a modifier is reported from 130 on.
    if (reached(now, since + kHeldFor)) out.insert(KeyModifiers(raw));
  }
  return out;
}

std::string wholeSeconds(double seconds) {
  return std::to_string(std::llround(seconds));
}

// State and totals follow each change at once, while the line may come later: loggedOn keeps the
// last state written, and a refused line is tried again on the next call if the state still
// differs.
std::optional<std::string> SecureInputLog::observe(bool on, double now) {
  if (on != isOn) {
    isOn = on;
    if (on) {
      onSince = now;
      ++onCount;
    } else if (onSince) {
      const double d = now - *onSince;
      totalClosed += d;
      lastOnDuration = d;
      onSince.reset();
    }
    ++unloggedChanges;
  }
  if (isOn == loggedOn) return std::nullopt;
  if (!throttle.allow(now).logged) return std::nullopt;
  loggedOn = isOn;
  // One change is the one this line tells of. On logged, off refused, on again, then off logged
  // makes three changes, so 2 are given as not logged.
  const int n = unloggedChanges - 1;
  unloggedChanges = 0;
  std::string line = isOn ? "Hotkey: secure input on" : "Hotkey: secure input off after " + wholeSeconds(lastOnDuration) + " s";
  if (n >= 1) line += " (" + std::to_string(n) + " changes not logged)";
  return line;
}

}  // namespace tovik
