/*
 * Decides what kind of target a delivery of text faces and which paste shortcut suits it, and
 * prepares text for terminals. The functions keep no state: the caller gathers the window class,
 * role and focus events and passes them in.
 */
#include "system/insertion/InsertionTarget.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace tovik::InsertionTargets {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 can be where char is signed.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Window classes (lower case) of terminal emulators whose widget exposes no terminal role.
constexpr std::array<std::string_view, 24> kTerminalClasses = {
    "xterm",         "uxterm",           "xfce4-terminal", "gnome-terminal", "gnome-terminal-server",
    "konsole",       "urxvt",            "rxvt",           "kitty",          "alacritty",
    "terminator",    "tilix",            "st-256color",    "lxterminal",     "mate-terminal",
    "qterminal",     "terminology",      "sakura",         "guake",          "tilda",
    "org.wezfurlong.wezterm", "foot", "kgx", "io.elementary.terminal"};

}  // namespace

PasteShortcut terminalPaste(const std::string& windowClass) {
  const std::string name = lowered(windowClass);
  return name == "xterm" || name == "uxterm" ? PasteShortcut::shiftInsert : PasteShortcut::controlShiftV;
}

InsertionTarget classify(const std::optional<std::string>& windowClass, bool windowInFront, FocusedRole role,
                         bool passwordFocusHeard) {
  // The order of these tests is the priority: without a window even a password role yields
  // nothing, and a password field inside a terminal window is still a password field.
  if (!windowInFront) return InsertionTarget::nothing();
  if (role == FocusedRole::passwordText || passwordFocusHeard) return InsertionTarget::passwordField();
  const std::string name = windowClass ? lowered(*windowClass) : std::string();
  const bool knownTerminal =
      std::find(kTerminalClasses.begin(), kTerminalClasses.end(), name) != kTerminalClasses.end();
  if (knownTerminal || role == FocusedRole::terminal) {
    return InsertionTarget::terminal(terminalPaste(windowClass.value_or("")));
  }
  return InsertionTarget::field();
}

std::string withoutLineBreaks(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Skipping the CR lets the LF after it give the single space: "a\r\nb" becomes "a b", while
    // "a\n\rb" gets two spaces.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF is one break
    out.push_back(c == '\n' || c == '\r' ? ' ' : c);
  }
  return out;
}

}  // namespace tovik::InsertionTargets
