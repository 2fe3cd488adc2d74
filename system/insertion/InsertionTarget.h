#pragma once

#include <optional>
#include <string>

#include "core/async/Task.h"

namespace tovik {

// How the focused application takes a paste.
enum class PasteShortcut {
  controlV,       // the clipboard, Control+V
  controlShiftV,  // the clipboard, Control+Shift+V: terminals, where Control+V is a character
  shiftInsert,    // the primary selection, Shift+Insert: xterm
};

// What has the keyboard focus when text is delivered, as far as the inserter must know.
struct InsertionTarget {
  enum class Kind {
    nothing,        // no window in front: nothing could take the text
    field,          // an ordinary application
    passwordField,  // the focused object is a password field: dictated text never goes there
    terminal,       // a terminal: a typed line break would run the line
  };
  Kind kind = Kind::field;
  PasteShortcut paste = PasteShortcut::controlV;

  bool operator==(const InsertionTarget&) const = default;

  static InsertionTarget nothing() { return {Kind::nothing, PasteShortcut::controlV}; }
  static InsertionTarget field() { return {}; }
  static InsertionTarget passwordField() { return {Kind::passwordField, PasteShortcut::controlV}; }
  static InsertionTarget terminal(PasteShortcut paste) { return {Kind::terminal, paste}; }
};

// What the accessibility tree says of the focused object.
enum class FocusedRole { unknown, passwordText, terminal, other };

namespace InsertionTargets {

// The target from the window in front (its class; none: no window), the role read of its
// focused object, and whether the focus events heard say that a password field of its process
// has the focus. A password field wins, by its role or by those events: a read that got no
// answer in time (a loaded machine, a slow browser) never makes it an ordinary field. A
// terminal is known by its window class (the common emulators) or by its role.
InsertionTarget classify(const std::optional<std::string>& windowClass, bool windowInFront, FocusedRole role,
                         bool passwordFocusHeard);

// The paste of a terminal with this window class: xterm's own Shift+Insert (primary
// selection), else Control+Shift+V.
PasteShortcut terminalPaste(const std::string& windowClass);

// Text for a terminal, pasted or typed: every line break (CR LF, LF, CR) becomes a space, so
// that no dictated line break is a Return that runs what stands on the line.
std::string withoutLineBreaks(std::string text);

}  // namespace InsertionTargets

// Reads the insertion target now; the platform's reader asks the window system and the
// accessibility tree, never blocking the calling executor.
class InsertionTargetReading {
 public:
  virtual ~InsertionTargetReading() = default;
  virtual Task<InsertionTarget> read() = 0;
};

}  // namespace tovik
