/*
 * Turns the state of the hotkey watches into a problem report. takeWatchState copies what the
 * watches know at one moment and turns their uptimes into ages; verdict reduces the fields to a
 * single cause, and reportItems puts them into words with the help of describe. Both only read the
 * fields, so these must be filled first.
 */
#include "system/hotkey/HotkeySnapshot.h"

#include <limits>

namespace tovik {

// The tap flags, secureInputNow and the trigger counters are not set here and have to be filled
// separately for the same moment.
void HotkeySnapshot::takeWatchState(const TriggerWatch& watch, const SecureInputLog& secureLog,
                                    const PhantomModifiers& phantom, const TapLiveness& liveness, double now) {
  secureInputOnFor = secureLog.onSince ? std::optional(now - *secureLog.onSince) : std::nullopt;
  secureInputOnCount = secureLog.onCount;
  // totalClosed holds finished periods only, so one still open is added: 45 s closed and on since
  // 100 gives 75 at now = 130.
  secureInputTotalSeconds = secureLog.totalClosed + secureInputOnFor.value_or(0);
  unseenSystemKeyEvents = liveness.unseen;
  missedPressCount = watch.missedPresses;
  // While no press has been recognised, minus infinity makes any recorded miss count as the newer
  // of the two.
  const double lastRecognised = watch.lastRecognisedAt.value_or(-std::numeric_limits<double>::infinity());
  missedSinceLastPress = watch.lastMiss && watch.lastMiss->at > lastRecognised;
  lastMiss = watch.lastMiss ? std::optional(Miss{watch.lastMiss->finding, now - watch.lastMiss->at}) : std::nullopt;
  phantomNow = phantom.phantoms(now);
}

// The order decides when several causes hold. Missed presses come before untested because a
// trigger held but never delivered can leave both counters at 0 and would otherwise read as
// untested.
HotkeySnapshot::Verdict HotkeySnapshot::verdict() const {
  if (!tapExists) return Verdict::noTap;
  if (!tapEnabled) return Verdict::tapOff;
  if (secureInputNow) return Verdict::secureInput;
  // The same limit as in TapLiveness::evaluate; if only one changed, report and watch would
  // disagree about a deaf tap.
  if (unseenSystemKeyEvents > 5) return Verdict::deaf;
  if (missedSinceLastPress) return Verdict::missedPresses;
  if (triggerDownCount == 0 && pressBeganCount == 0) return Verdict::untested;
  return Verdict::ok;
}

std::string HotkeySnapshot::describe(const TriggerWatch::Finding& finding) {
  using K = TriggerWatch::Finding::Kind;
  switch (finding.kind) {
    case K::notDelivered:
      return finding.tapDeliveredOther ? "no trigger event from the tap, other key events arrived"
                                       : "no trigger event from the tap, no other events either";
    case K::otherModifiers:
      return "trigger event had " + finding.event.names() + " set (system: " + finding.system.names() + ")";
    case K::otherKeyCode:
      return "the trigger flag came with another key code";
    case K::notAccepted:
      return "a clean trigger event was not taken";
    case K::accepted:
      return "accepted";
  }
  // Reached only by a kind outside the enumerators.
  return "accepted";
}

namespace {

std::string ago(const std::optional<double>& seconds) {
  return seconds ? wholeSeconds(*seconds) + " s ago" : "never";
}

}  // namespace

std::vector<DiagnosticsReport::Item> HotkeySnapshot::reportItems() const {
  // The flag and the duration are filled separately, so a missing duration reads as 0 s.
  std::string secure = secureInputNow ? "on for " + wholeSeconds(secureInputOnFor.value_or(0)) + " s" : "off";
  secure += " (on " + std::to_string(secureInputOnCount) + " times since launch, " +
            wholeSeconds(secureInputTotalSeconds) + " s in total)";

  std::string missed = std::to_string(missedPressCount);
  if (lastMiss) missed += ", last " + wholeSeconds(lastMiss->secondsAgo) + " s ago: " + describe(lastMiss->finding);

  std::string rebuilds = std::to_string(reenabledCount) + " / " + std::to_string(rebuiltCount);
  if (lastRebuildReason) rebuilds += " (last rebuild: " + *lastRebuildReason + ")";

  // fn is taken out of the system's modifiers because PhantomModifiers does not track it: both
  // modifier rows then cover the same four flags.
  return {
      {"tap", tapExists ? (tapEnabled ? "running, enabled" : "running, disabled") : "none"},
      {"running for", secondsRunning ? wholeSeconds(*secondsRunning) + " s" : "—"},
      {"decider", decider},
      {"secure input now", secure},
      {"last event from the tap", ago(secondsSinceAnyEvent)},
      {"last trigger key event from the tap", ago(secondsSinceTriggerEvent)},
      {"system key events the tap missed", std::to_string(unseenSystemKeyEvents)},
      {"trigger downs / presses recognised", std::to_string(triggerDownCount) + " / " + std::to_string(pressBeganCount)},
      {"held but not recognised", missed},
      {"presses taken despite a long-held modifier", std::to_string(phantomAcceptedCount)},
      {"modifiers held now (system)", (systemModifiersNow - KeyModifiers::fn).names()},
      {"held for a long time with no key events", phantomNow.names()},
      {"re-enabled / rebuilt", rebuilds},
      {"health checks", std::to_string(healthTicks)},
  };
}

}  // namespace tovik
