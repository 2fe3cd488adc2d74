#pragma once

#include <optional>

#include "core/dictation/DictationOutcome.h"
#include "core/dictation/HotkeyRouter.h"
#include "system/hotkey/HotkeyDecider.h"

namespace tovik {

// What the dictation key's action asks of the dictation core: the event and, for a cancel,
// why (another key in a chord, else Escape; the core reads the reason only with a cancel).
struct HotkeyDictationEvent {
  HotkeyEvent event;
  DictationCancelReason reason = DictationCancelReason::escape;
};

// None for a chord the decider ignored: the recording goes on and only a line is written.
inline std::optional<HotkeyDictationEvent> dictationEvent(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::pressBegan: return HotkeyDictationEvent{HotkeyEvent::pressBegan};
    case HotkeyAction::pressEnded: return HotkeyDictationEvent{HotkeyEvent::pressEnded};
    case HotkeyAction::doubleTap: return HotkeyDictationEvent{HotkeyEvent::doubleTap};
    case HotkeyAction::chordCancelled: return HotkeyDictationEvent{HotkeyEvent::cancel, DictationCancelReason::otherKey};
    case HotkeyAction::cancel: return HotkeyDictationEvent{HotkeyEvent::cancel};
    case HotkeyAction::chordIgnored: return std::nullopt;
  }
  return std::nullopt;
}

// The log line of an ignored chord.
inline constexpr const char* chordIgnoredLine = "Hotkey: another key while the trigger is held \u2014 recording kept";

}  // namespace tovik
