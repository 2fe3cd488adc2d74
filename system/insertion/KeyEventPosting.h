#pragma once

#include <string>

#include "core/async/Task.h"
#include "core/error/Error.h"
#include "system/insertion/InsertionTarget.h"

namespace tovik {

// Sends the synthetic key events that deliver text into the focused application: the paste
// shortcut, or the text itself. The inserter makes a fresh poster for every insertion; what
// typing changes for the target (on X, the spare keys' mapping) outlives the poster with its owner.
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
  enum class Case { eventSourceUnavailable, eventCreationFailed, targetNotResponding, typingCannotContinue, targetLost };
  static KeyEventPostingError eventSourceUnavailable();
  static KeyEventPostingError eventCreationFailed();
  // Typing stopped part-way: the target did not show that it had read the keys typed so far
  // (within a bound, or at all), and the next ones would need their keys changed under it.
  // `unsent` is the text from where it stopped.
  static KeyEventPostingError targetNotResponding(std::string unsent);
  // Typing stopped part-way though the target answered: the next characters need keys that
  // cannot be had now (every spare key carries a character the target may still read, and it
  // cannot show that it did). `unsent` is the text from where it stopped.
  static KeyEventPostingError typingCannotContinue(std::string unsent);
  // Typing stopped part-way because the keys would no longer reach the window they were typed
  // for: the focus left it, or it is gone. `unsent` is the text from where it stopped.
  static KeyEventPostingError targetLost(std::string unsent);
  Case errorCase() const { return case_; }
  // Typing stopped part-way (targetNotResponding, typingCannotContinue, targetLost): some text was never typed.
  bool stoppedPartWay() const {
    return case_ == Case::targetNotResponding || case_ == Case::typingCannotContinue || case_ == Case::targetLost;
  }
  // When stoppedPartWay(): the part of the text never typed.
  const std::string& unsent() const { return unsent_; }

 private:
  KeyEventPostingError(Case c, std::string caseName, std::string description);
  Case case_;
  std::string unsent_;
};

}  // namespace tovik
