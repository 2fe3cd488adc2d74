#pragma once

#include "core/contracts/Contracts.h"
#include "core/settings/DictationMode.h"

namespace tovik {

// The core's input event: the dictation key went down or up, was tapped twice, or the
// dictation is to be cancelled.
enum class HotkeyEvent { pressBegan, pressEnded, doubleTap, cancel };

// What an event means in a given mode and state.
enum class DictationCommand { pressBegan, pressEnded, toggleLock, stopRecording, cancel, ignore };

// The mapping of DictationController::handle as pure functions. holdToTalk and both behave
// alike; only toggle differs.
namespace HotkeyRouter {

DictationCommand command(HotkeyEvent event, DictationMode mode, const DictationState& state);
// Whether the event starts a new recording in this mode and state.
bool startsRecording(HotkeyEvent event, DictationMode mode, const DictationState& state);

}  // namespace HotkeyRouter
}  // namespace tovik
