/*
 * Finds out, before Qt starts, whether Qt could reach an X display. The command line and the
 * platform variable are first reduced to a request; the request's platform list is then walked in
 * order, and each xcb entry met is put to a check that by default opens and closes a connection.
 * An absent result means the start can go ahead, a text says why not.
 */
#include "platform/x11/DisplayCheck.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tovik::x11 {
namespace {

// An option as Qt matches it: "--name" counts as "-name".
std::string_view option(const char* argument) {
  // A null argument becomes empty text and so matches no option.
  std::string_view text = argument ? argument : "";
  if (text.starts_with("--")) text.remove_prefix(1);
  return text;
}

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

}  // namespace

std::optional<std::string> displayProblem(const char* name) {
  if (!name || !*name) return "DISPLAY is not set";
  // A failed open reports through its result alone, never through the error handlers.
  Display* display = ::XOpenDisplay(name);
  if (!display) return std::string("cannot open the X display ") + name;
  ::XCloseDisplay(display);
  return std::nullopt;
}

QtStartRequest qtStartRequest(int argc, const char* const* argv, const char* platformVariable) {
  QtStartRequest request;
  request.platforms = "xcb";
  if (platformVariable && *platformVariable) {
    request.platforms = platformVariable;
    request.chosenBy = "QT_QPA_PLATFORM";
  }
  // Qt's first pass takes its own options with their values; the xcb platform then reads
  // "-display" among the arguments left.
  std::vector<const char*> left;
  for (int i = 1; i < argc; ++i) {
    const std::string_view text = option(argv[i]);
    if (!text.starts_with('-')) {
      left.push_back(argv[i]);
      continue;
    }
    // Worked out anew for each argument, since an earlier "-platform" may have changed the list:
    // after "-platform offscreen", "-title" no longer takes a value and stays among the arguments
    // left.
    const bool xcb = request.platforms.starts_with("xcb");
    const bool takesValue =
        isOneOf(text, {"-platformpluginpath", "-platform", "-platformtheme", "-qwindowgeometry", "-qwindowtitle",
                       "-qwindowicon"}) ||
        (xcb && isOneOf(text, {"-geometry", "-title", "-icon"}));
    // An option with a value has that value stepped over even when it is of no use here; otherwise
    // a window title of "-display" would be read as an option. A "-platform" at the very end, with
    // no value, changes nothing.
    if (!takesValue) {
      left.push_back(argv[i]);
    } else if (++i < argc && text == "-platform") {
      request.platforms = argv[i] ? argv[i] : "";
      request.chosenBy = "-platform";
    }
  }
  // The bound leaves out the last argument, which has no value after it, and holds for an empty
  // list too. A later "-display" replaces an earlier one.
  for (std::size_t i = 0; i + 1 < left.size(); ++i) {
    const std::string_view text = option(left[i]);
    if (text == "-display") {
      request.display = left[++i] ? left[i] : "";
    } else if (text == "-name" || text == "-visual") {
      ++i;
    }
  }
  return request;
}

std::optional<std::string> startProblem(const QtStartRequest& request, const char* displayVariable,
                                        const DisplayCheck& check) {
  // An empty "-display" counts as none, so the variable is used instead.
  const bool displayArgument = request.display && !request.display->empty();
  std::optional<std::string> xcbProblem;
  std::string_view rest = request.platforms;
  while (!rest.empty()) {
    const std::string_view entry = rest.substr(0, rest.find(';'));
    // The last entry has no semicolon after it, so its length plus one would run past the end
    // without the min.
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    // "Wayland;XCB:a=1" gives "wayland", which is passed over, and then "xcb" without its
    // arguments.
    std::string name(entry.substr(0, entry.find(':')));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "offscreen" || name == "minimal") return std::nullopt;
    if (name != "xcb") continue;  // Qt may try it, but the program lives on X11
    // A display that does not open is only remembered, as a later entry may still do:
    // "xcb;offscreen" without a display is no problem.
    xcbProblem = check(displayArgument ? request.display->c_str() : displayVariable);
    if (!xcbProblem) return std::nullopt;
    if (displayArgument) *xcbProblem += " (-display)";
  }
  if (xcbProblem) return xcbProblem;
  return "the Qt platform \"" + request.platforms + "\"" + (request.chosenBy.empty() ? "" : " (" + request.chosenBy + ")") +
         " does not include xcb";
}

}  // namespace tovik::x11
