/*
 * Translates key events into commands without keeping any state: the result depends only on event,
 * mode and the state passed in. In toggle mode the press does all the work, so release and double
 * tap are ignored.
 */
#include "core/dictation/HotkeyRouter.h"

namespace tovik::HotkeyRouter {

DictationCommand command(HotkeyEvent event, DictationMode mode, const DictationState& state) {
  const bool toggle = mode == DictationMode::toggle;
  switch (event) {
    case HotkeyEvent::pressBegan:
      return toggle ? DictationCommand::toggleLock : DictationCommand::pressBegan;
    case HotkeyEvent::pressEnded:
      if (toggle) return DictationCommand::ignore;
      // Under recording(true) letting go of the key stops the recording; in other states it is
      // passed on as pressEnded.
      return state == DictationState::recording(true) ? DictationCommand::stopRecording : DictationCommand::pressEnded;
    case HotkeyEvent::doubleTap:
      return toggle ? DictationCommand::ignore : DictationCommand::toggleLock;
    case HotkeyEvent::cancel:
      return DictationCommand::cancel;
  }
  return DictationCommand::ignore;
}

bool startsRecording(HotkeyEvent event, DictationMode mode, const DictationState& state) {
  if (state.kind() == DictationState::Kind::recording) return false;
  return event == HotkeyEvent::pressBegan || (event == HotkeyEvent::doubleTap && mode != DictationMode::toggle);
}

}  // namespace tovik::HotkeyRouter
