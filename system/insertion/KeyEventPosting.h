#pragma once

#include <string>

#include "core/async/Task.h"
#include "core/error/Error.h"
#include "system/insertion/InsertionTarget.h"

namespace tovik {

// Sends the synthetic key events that deliver text into the focused application: the paste
// shortcut, or the text itself. The inserter makes a fresh poster for every insertion.
class KeyEventPosting {
 public:
  virtual ~KeyEventPosting() = default;
  // Posts the paste shortcut (Control with the layout's key for "v", with Shift too, or
  // Shift+Insert); synchronous.
  virtual void postPasteShortcut(PasteShortcut shortcut) = 0;
  // Types `text` piece by piece, pausing `chunkDelay` seconds after every piece. Pieces
  // already typed stay typed on an error or a cancellation.
  virtual Task<void> typeText(std::string text, double chunkDelay) = 0;
};

class KeyEventPostingError : public Error {
 public:
  enum class Case { eventSourceUnavailable, eventCreationFailed, targetNotResponding };
  static KeyEventPostingError eventSourceUnavailable();
  static KeyEventPostingError eventCreationFailed();
  // Typing stopped: the target did not show within a bound that it had read the keys typed so
  // far, and the next ones would need their keys changed under it.
  static KeyEventPostingError targetNotResponding();
  Case errorCase() const { return case_; }

 private:
  KeyEventPostingError(Case c, std::string caseName, std::string description);
  Case case_;
};

}  // namespace tovik
