#include "core/dictation/Delivery.h"

namespace tovik {

Delivery::Delivery(TextInserting& inserter, Clock& clock, const std::function<bool()>& isTargetStillFocused,
                   const CopyToClipboard& copyToClipboard)
    : inserter_(inserter),
      clock_(clock),
      isTargetStillFocused_(isTargetStillFocused),
      copyToClipboard_(copyToClipboard) {}

Task<Delivery::Result> Delivery::deliver(int id, TaskHandle self, std::string text, FocusCheck focusCheck) {
  using Kind = Result::Kind;
  bool cancelled = co_await isCancelled;
  while (!cancelled && insertion_ && insertion_->first != id && !insertion_->second.isDone()) {
    const TaskHandle other = insertion_->second;
    try {
      co_await other.join();
    } catch (const CancellationError&) {
      cancelled = true;
    }
  }
  if (cancelled) co_return Result{Kind::cancelled, nullptr, clock_.continuous()};

  const bool focused = focusCheck ? focusCheck() : (isTargetStillFocused_ ? isTargetStillFocused_() : true);
  if (!focused) co_return co_await divert(std::move(text), Kind::cancelled);

  if (self) insertion_.emplace(id, self);
  Kind kind = Kind::inserted;
  std::exception_ptr failure;
  try {
    co_await inserter_.insert(text);
  } catch (const CancellationError&) {
    kind = Kind::pasteCancelled;
  } catch (...) {
    kind = Kind::insertFailed;
    failure = std::current_exception();
  }
  const double endedAt = clock_.continuous();
  if (insertion_ && insertion_->first == id) insertion_.reset();
  if (kind == Kind::insertFailed && inserter_.lostTarget()) {
    // The typing stopped when the focus left the target: what it got stays, and the rest goes
    // where a lost focus puts the text.
    Result diverted = co_await divert(inserter_.unsentRest().value_or(text), Kind::pasteCancelled);
    diverted.insertionNote = inserter_.insertionNote();
    co_return diverted;
  }
  InsertionFallback fallback = InsertionFallback::clipboard;
  if (kind == Kind::insertFailed) {
    fallback = inserter_.fallback();
    if (fallback == InsertionFallback::nowhere) {
      kind = Kind::refused;
    } else if (copyToClipboard_) {
      // Stopped part-way: what the target got stays, the rest completes it without a repeat.
      copyToClipboard_(inserter_.unsentRest().value_or(text), fallback);
    }
  }
  co_return Result{kind, failure, endedAt, fallback, inserter_.insertionNote()};
}

Task<Delivery::Result> Delivery::divert(std::string text, Result::Kind ifCancelled) {
  using Kind = Result::Kind;
  // What has the focus now may be a password field, where a copy would be pasted next, or a
  // terminal, whose own paste must find the text.
  std::exception_ptr refusal;
  InsertionFallback where = InsertionFallback::clipboard;
  bool cancelled = false;
  try {
    refusal = co_await inserter_.refusalOfFocused();
    where = inserter_.fallback();
  } catch (const CancellationError&) {
    cancelled = true;
  } catch (...) {
    // Not known: the text is kept on the clipboard, as for any lost focus.
  }
  if (cancelled) co_return Result{ifCancelled, nullptr, clock_.continuous()};
  if (refusal) co_return Result{Kind::refused, refusal, clock_.continuous()};
  if (copyToClipboard_) copyToClipboard_(text, where);
  co_return Result{Kind::targetChanged, nullptr, clock_.continuous(), where};
}

}  // namespace tovik
