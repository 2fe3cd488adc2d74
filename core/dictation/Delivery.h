#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/async/Clock.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"
#include "core/contracts/Contracts.h"
#include "core/dictation/DictationJob.h"

namespace tovik {

// The last step of every job, a processed take or a re-delivery: ask whether the target still
// has focus, insert the text, or put it on the clipboard when focus was lost or the insertion
// failed (where the inserter's fallback says; nowhere for a target that must never get it, be
// it the target or, after a lost focus, what has the focus now). An insertion that stopped
// part-way leaves only the part never sent there, so that a paste completes the text; one that
// stopped because the focus left the target (or the target went) is a lost focus for its rest.
// Pastes never overlap: a job cancelled off the queue may still be inside its paste
// (the clipboard swap and the synthetic keys), so the next delivery waits until that paste has
// ended before it asks for focus or touches the clipboard, where that paste's restore would
// undo the copy.
class Delivery {
 public:
  struct Result {
    enum class Kind {
      cancelled,       // cancelled before anything was sent
      targetChanged,   // focus lost: the text is on the clipboard
      inserted,
      pasteCancelled,  // the inserter was cancelled: the paste may have reached the target
      insertFailed,    // the text is where `fallback` says
      refused,         // the target, or what took the focus, must never get the text: it went nowhere
    };
    Kind kind = Kind::cancelled;
    std::exception_ptr error;  // insertFailed and refused only
    // Continuous time when the insertion returned or failed, or when the copy was done.
    double endedAt = 0;
    // Where the text went, for insertFailed and targetChanged.
    InsertionFallback fallback = InsertionFallback::clipboard;
    // How the inserter went about it when that was not the usual paste ("typed…"), for the log.
    std::string insertionNote = {};

    bool textSent() const { return kind == Kind::inserted || kind == Kind::pasteCancelled; }
  };

  using CopyToClipboard = std::function<void(const std::string&, InsertionFallback)>;

  // The hooks are the controller's and read at each use (the application may set them later).
  Delivery(TextInserting& inserter, Clock& clock, const std::function<bool()>& isTargetStillFocused,
           const CopyToClipboard& copyToClipboard);
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Delivers `text` for job `id`, whose own task is `self` (the paste the next delivery waits
  // for); `focusCheck` is the job's, else the isTargetStillFocused hook is asked.
  Task<Result> deliver(int id, TaskHandle self, std::string text, FocusCheck focusCheck);
  // Whether job `id` is inside its insertion: some of its text may have reached the target.
  bool inserting(int id) const { return insertion_ && insertion_->first == id; }

 private:
  // The focus left the target: `text` goes to the clipboard, unless what has the focus now
  // refuses it; `ifCancelled` is the result when the look at it is cancelled.
  Task<Result> divert(std::string text, Result::Kind ifCancelled);

  TextInserting& inserter_;
  Clock& clock_;
  const std::function<bool()>& isTargetStillFocused_;
  const CopyToClipboard& copyToClipboard_;
  // The job whose insertion is under way, with its task.
  std::optional<std::pair<int, TaskHandle>> insertion_;
};

}  // namespace tovik
