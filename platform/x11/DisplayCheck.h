#pragma once

#include <optional>
#include <string>

namespace tovik::x11 {

// Why no connection to the X display `name` (the value of $DISPLAY; null or empty when unset)
// can be had, as a phrase for the user ("DISPLAY is not set", "cannot open the X display :1");
// absent when one opens. The connection is closed again at once.
std::optional<std::string> displayProblem(const char* name);

}  // namespace tovik::x11
