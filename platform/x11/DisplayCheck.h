#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tovik::x11 {

// Why no connection to the X display `name` (the value of $DISPLAY; null or empty when unset)
// can be had, as a phrase for the user ("DISPLAY is not set", "cannot open the X display :1");
// absent when one opens. The connection is closed again at once.
std::optional<std::string> displayProblem(const char* name);

// What a start asks Qt for, read from the command line as Qt reads it: the platforms to try in
// order ("-platform" or "--platform", the last one winning, else $QT_QPA_PLATFORM, else Qt's
// default: xcb, which a Wayland session may only put behind Wayland), and the X display the
// xcb platform opens (its "-display" argument, else $DISPLAY).
struct QtStartRequest {
  std::string platforms;  // "name[:arguments]" entries separated by ';'
  std::string chosenBy;   // "-platform", "QT_QPA_PLATFORM", or empty for Qt's default
  std::optional<std::string> display;  // from "-display"
};
QtStartRequest qtStartRequest(int argc, const char* const* argv, const char* platformVariable);

// Why this start cannot run on X11, as a phrase for the user; absent when Qt reaches xcb with a
// display that opens, or first a platform that needs no display (offscreen, minimal: the
// snapshot renderer and tests). Without this, Qt ends a start it cannot make with an abort, which
// the crash handler would report as a crash. `check` tells why a display does not open
// (displayProblem, unless a test gives another).
using DisplayCheck = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> startProblem(const QtStartRequest& request, const char* displayVariable,
                                        const DisplayCheck& check = displayProblem);

}  // namespace tovik::x11
