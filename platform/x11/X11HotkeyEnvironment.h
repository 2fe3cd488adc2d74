#pragma once

#include <functional>
#include <string>

#include "core/async/Executor.h"
#include "system/hotkey/HotkeyMonitor.h"

namespace tovik::x11 {

// The hotkey monitor's environment on the program's X display (X11Connection::open):
//  - makeTap: an X11KeyTap (XInput2 raw events on a dedicated connection);
//  - systemModifiers: the keyboard's modifier state (XkbGetState);
//  - keyIsDown / nonModifierKeyDown: the key-state vector (XQueryKeymap);
//  - secureInput, secureInputAtPress: a password field of the application in front has the
//    focus (AT-SPI focus events; at a press, after taking in those already sent);
//  - maskTrigger: a tap of the left Control key through XTest, registered as the program's own;
//  - systemKeyEvents: an X11KeyEventCounter; without RECORD a constant, so the tap is
//    never judged deaf.
// The queries use one connection of their own, on the main executor; a lost connection
// answers "nothing held".
HotkeyMonitor::Environment makeX11HotkeyEnvironment(Executor& mainExecutor, std::function<void(std::string)> log);

}  // namespace tovik::x11
