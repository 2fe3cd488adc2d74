#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/Clock.h"
#include "core/async/TaskScope.h"
#include "core/contracts/Contracts.h"
#include "core/error/Error.h"
#include "system/hotkey/KeyCodes.h"
#include "system/insertion/InsertionTarget.h"
#include "system/insertion/KeyEventPosting.h"
#include "system/insertion/Pasteboard.h"
#include "system/insertion/PasteboardSnapshot.h"

namespace tovik {

// Puts dictated text into the focused application: pastes it (saving the clipboard, writing
// the text with the clipboard managers' markers, posting the target's paste shortcut, and
// putting the user's contents back once the target has taken the text) or types it. Lives on
// the main executor.
//
// Before anything is touched it reads the target: with nothing in front, or a password field
// focused, nothing is sent; a terminal gets its own paste shortcut (xterm the primary
// selection) and no line breaks, pasted or typed (each would be a Return that runs the line).
// After a failure, fallback() names where that target's own paste finds the text (a password
// field: nowhere); after a lost focus, refusalOfFocused() reads the target to keep a copy out
// of a password field. A paste returns once the target has fetched the text;
// one that nobody fetches within kFetchBound fails (pasteNotTaken) and leaves the text on the
// clipboard. Contents that cannot be saved whole are never replaced: the text is typed (and
// insertionNote() says so). A restore that lacks some image conversions (not saved: over the
// limit, or a read stalled) names them in the log. Typing that stops part-way keeps the text
// never typed for unsentRest(); lostTarget() says when it stopped because the keys would have
// reached another window.
class TextInserter final : public TextInserting {
 public:
  enum class Mode { paste, type };

  struct Options {
    Mode mode = Mode::paste;
    bool restoreClipboard = true;
    bool appendSpace = false;
    double pasteSettleDelay = 0.6;
    double typingChunkDelay = 0.004;
    std::int64_t maxSnapshotBytes = PasteboardSnapshot::defaultMaxBytes;
    bool operator==(const Options&) const = default;
  };

  class InsertError : public Error {
   public:
    enum class Case { emptyText, accessibilityNotGranted, noTarget, passwordField, pasteNotTaken };
    static InsertError emptyText();
    static InsertError accessibilityNotGranted();
    static InsertError noTarget();
    static InsertError passwordField();
    static InsertError pasteNotTaken();
    Case errorCase() const { return case_; }

   private:
    InsertError(Case c, std::string caseName, std::string description);
    Case case_;
  };

  struct Collaborators {
    Clock* clock = nullptr;
    Executor* executor = nullptr;  // the main executor
    Pasteboard* pasteboard = nullptr;
    // A fresh poster per insertion; may throw (no event source).
    std::function<std::unique_ptr<KeyEventPosting>()> poster;
    std::function<bool()> canPostEvents;
    // The modifiers held now; the inserter waits (boundedly) for them to go up first.
    std::function<KeyModifiers()> modifiers;
    // Optional. Unset: every insertion goes to an ordinary field by Control+V.
    InsertionTargetReading* target = nullptr;
    // The primary selection, for the targets that paste it (xterm); unset, they are typed to.
    Pasteboard* selection = nullptr;
    // Optional: the log, for a restore that lacks some of the user's formats.
    std::function<void(std::string)> log = {};
  };

  // How long an insertion waits for held modifiers before it goes on anyway (the poster
  // releases what is still held before the shortcut).
  static constexpr double kModifierWaitBound = 0.5;
  // How long after the shortcut the target has to fetch the text; without a fetch by then
  // the target did not paste.
  static constexpr double kFetchBound = 3.0;
  static constexpr double kFetchPollInterval = 0.02;

  TextInserter(Options options, Collaborators collaborators);
  TextInserter(const TextInserter&) = delete;
  TextInserter& operator=(const TextInserter&) = delete;
  ~TextInserter() override;

  const Options& options() const { return options_; }
  void setOptions(const Options& options) { options_ = options; }

  // Returns once the target has fetched the pasted text (paste) or the last piece is typed.
  Task<void> insert(std::string text) override;
  // For the insertion that just failed, or the look at what has the focus now: from the
  // target it read.
  InsertionFallback fallback() const override;
  // When the focus moved on before the insertion: passwordField for a password field in
  // front now, else null (also without a target reader).
  Task<std::exception_ptr> refusalOfFocused() override;
  // "typed" (typing mode, or nothing to paste from), or "typed (the clipboard could not be
  // saved: …)" for the latest insertion; empty when it pasted.
  std::string insertionNote() const override { return note_; }
  // The latest insertion's text from where its typing stopped (the target did not show it had
  // read the keys, or no key was free for the next characters); nothing when it did not stop
  // part-way.
  std::optional<std::string> unsentRest() const override { return unsent_; }
  // The latest insertion's typing stopped because the focus left its window, or the window went.
  bool lostTarget() const override { return lostTarget_; }

  // The restore task of the latest paste (empty before the first).
  TaskHandle pendingRestore() const { return pendingRestoreHandle_; }
  // At quit: a restore still waiting puts the user's contents back now, if the clipboard still
  // holds the pasted text, so that what outlives the program (a clipboard manager takes the
  // contents over) is theirs and not the dictation.
  void restorePendingNow();

 private:
  struct PendingRestore;
  static Task<void> paste(TextInserter* self, std::string text, InsertionTarget target);
  static Task<void> type(TextInserter* self, std::string text, InsertionTarget target);
  static Task<void> restoreLater(TextInserter* self, std::shared_ptr<PendingRestore> pending);
  static Task<bool> waitForFetch(TextInserter* self, std::shared_ptr<PendingRestore> pending);
  std::optional<PasteboardSnapshot> snapshotForPaste(Pasteboard& board, PasteboardSnapshot::Shortfall* unsaved);
  void putBack(const PendingRestore& pending) const;

  Options options_;
  Collaborators with_;
  // Read by the latest insertion (once it got that far) or look at what has the focus.
  std::optional<InsertionTarget> target_;
  std::string note_;                       // the latest insertion's insertionNote()
  std::optional<std::string> unsent_;      // the latest insertion's unsentRest()
  bool lostTarget_ = false;                 // the latest insertion's lostTarget()
  std::shared_ptr<PendingRestore> pending_;  // the waiting restore, until it finishes
  TaskHandle pendingRestoreHandle_;
  TaskScope scope_;
};

}  // namespace tovik
