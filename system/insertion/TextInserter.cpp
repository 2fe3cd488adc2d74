#include "system/insertion/TextInserter.h"

#include <utility>

#include "core/async/Sleep.h"
#include "system/hotkey/GlobalShortcut.h"

namespace tovik {

struct TextInserter::PendingRestore {
  Pasteboard* board = nullptr;
  std::optional<PasteboardSnapshot> snapshot;  // nothing: leave the text on the pasteboard
  std::int64_t writtenCount = 0;
  std::uint64_t requestsAtWrite = 0;
  double shortcutAt = 0;  // continuous time
  double settleDelay = 0;
  bool handedOver = false;  // a later paste took the snapshot and the restore over
  bool finished = false;

  bool fetched() const { return board->dataRequests() != requestsAtWrite; }
  bool stillOurs() const { return board->changeCount() == writtenCount; }
  // Still waiting for the target: nothing decided the paste's fate yet.
  bool undecided(const Clock& clock) const {
    return !handedOver && stillOurs() && !fetched() && clock.continuous() < shortcutAt + kFetchBound;
  }
};

TextInserter::InsertError::InsertError(Case c, std::string caseName, std::string description)
    : Error("InsertError", std::move(caseName), std::move(description)), case_(c) {}

TextInserter::InsertError TextInserter::InsertError::emptyText() {
  return {Case::emptyText, "emptyText", "Нечего вставлять."};
}

TextInserter::InsertError TextInserter::InsertError::accessibilityNotGranted() {
  return {Case::accessibilityNotGranted, "accessibilityNotGranted",
          "Нет доступа «Специальные возможности» — вставка невозможна."};
}

TextInserter::InsertError TextInserter::InsertError::noTarget() {
  return {Case::noTarget, "noTarget", "Нет окна, в которое можно вставить текст."};
}

TextInserter::InsertError TextInserter::InsertError::passwordField() {
  return {Case::passwordField, "passwordField", "Текст не вставляется в поле пароля."};
}

TextInserter::InsertError TextInserter::InsertError::pasteNotTaken() {
  return {Case::pasteNotTaken, "pasteNotTaken", "Приложение не приняло вставку."};
}

TextInserter::TextInserter(Options options, Collaborators collaborators)
    : options_(options), with_(std::move(collaborators)), scope_(*with_.executor) {}

TextInserter::~TextInserter() = default;

Task<void> TextInserter::insert(std::string text) {
  target_.reset();
  note_.clear();
  unsent_.reset();
  lostTarget_ = false;
  if (text.empty()) throw InsertError::emptyText();
  if (with_.canPostEvents && !with_.canPostEvents()) throw InsertError::accessibilityNotGranted();
  if (options_.appendSpace) text.push_back(' ');
  InsertionTarget target = InsertionTarget::field();
  if (with_.target) target = co_await with_.target->read();
  target_ = target;
  if (target.kind == InsertionTarget::Kind::nothing) throw InsertError::noTarget();
  if (target.kind == InsertionTarget::Kind::passwordField) throw InsertError::passwordField();
  if (options_.mode == Mode::type) {
    co_await type(this, std::move(text), target);
    co_return;
  }
  co_await paste(this, std::move(text), target);
}

InsertionFallback TextInserter::fallback() const {
  if (!target_) return InsertionFallback::clipboard;
  switch (target_->kind) {
    case InsertionTarget::Kind::passwordField: return InsertionFallback::nowhere;
    case InsertionTarget::Kind::terminal:
      return target_->paste == PasteShortcut::shiftInsert ? InsertionFallback::primarySelection
                                                          : InsertionFallback::terminalClipboard;
    case InsertionTarget::Kind::nothing:
    case InsertionTarget::Kind::field: return InsertionFallback::clipboard;
  }
  return InsertionFallback::clipboard;
}

Task<std::exception_ptr> TextInserter::refusalOfFocused() {
  target_.reset();
  if (!with_.target) co_return nullptr;
  const InsertionTarget target = co_await with_.target->read();
  target_ = target;  // fallback() names its paste
  if (target.kind == InsertionTarget::Kind::passwordField) co_return std::make_exception_ptr(InsertError::passwordField());
  co_return nullptr;
}

Task<void> TextInserter::type(TextInserter* self, std::string text, InsertionTarget target) {
  if (self->note_.empty()) self->note_ = "typed";
  auto poster = self->with_.poster();
  // Held modifiers would change what the typed keys give.
  co_await GlobalShortcut::waitForModifierRelease(self->with_.clock, self->with_.modifiers, kModifierWaitBound);
  if (target.kind == InsertionTarget::Kind::terminal) text = InsertionTargets::withoutLineBreaks(std::move(text));
  try {
    co_await poster->typeText(std::move(text), self->options_.typingChunkDelay);
  } catch (const KeyEventPostingError& e) {
    if (e.stoppedPartWay()) self->unsent_ = e.unsent();
    self->lostTarget_ = e.errorCase() == KeyEventPostingError::Case::targetLost;
    throw;
  }
}

Task<void> TextInserter::paste(TextInserter* self, std::string text, InsertionTarget target) {
  // A terminal without bracketed paste takes a pasted line break as Return, as a typed one.
  if (target.kind == InsertionTarget::Kind::terminal) text = InsertionTargets::withoutLineBreaks(std::move(text));
  Pasteboard* board = target.paste == PasteShortcut::shiftInsert ? self->with_.selection : self->with_.pasteboard;
  if (!board) {
    co_await type(self, std::move(text), target);
    co_return;
  }
  auto poster = self->with_.poster();
  co_await GlobalShortcut::waitForModifierRelease(self->with_.clock, self->with_.modifiers, kModifierWaitBound);
  // From here to the shortcut nothing suspends, so nothing runs between snapshot and paste.
  auto pending = std::make_shared<PendingRestore>();
  pending->board = board;
  if (self->options_.restoreClipboard) {
    PasteboardSnapshot::Shortfall unsaved = PasteboardSnapshot::Shortfall::none;
    pending->snapshot = self->snapshotForPaste(*board, &unsaved);
    if (!pending->snapshot) {
      // The user's contents cannot be saved whole: they stay, and the text is typed.
      self->note_ = "typed (the clipboard could not be saved: " +
                    PasteboardSnapshot::describe(unsaved, self->options_.maxSnapshotBytes) + ")";
      co_await type(self, std::move(text), target);
      co_return;
    }
  }
  pending->writtenCount = PasteboardSnapshot::writeTransientText(*board, text);
  pending->requestsAtWrite = board->dataRequests();
  if (self->pending_ && self->pending_->board == board) {
    self->pending_->handedOver = true;
    self->pending_.reset();
  }
  poster->postPasteShortcut(target.paste);  // on failure the text stays, with its markers
  pending->shortcutAt = self->with_.clock->continuous();
  pending->settleDelay = self->options_.pasteSettleDelay;
  self->pending_ = pending;
  self->pendingRestoreHandle_ = self->scope_.spawn(restoreLater(self, pending));
  const bool taken = co_await waitForFetch(self, pending);
  if (!taken) throw InsertError::pasteNotTaken();
}

// True once the target fetched the text, or once the paste's fate is out of our hands (the
// clipboard was written meanwhile, or a later paste took over); false at the bound.
Task<bool> TextInserter::waitForFetch(TextInserter* self, std::shared_ptr<PendingRestore> pending) {
  Clock& clock = *self->with_.clock;
  while (pending->undecided(clock)) co_await sleep(clock, kFetchPollInterval);
  co_return pending->handedOver || !pending->stillOurs() || pending->fetched();
}

std::optional<PasteboardSnapshot> TextInserter::snapshotForPaste(Pasteboard& board,
                                                                 PasteboardSnapshot::Shortfall* unsaved) {
  // An earlier paste's restore is still waiting and the pasteboard still holds its text:
  // what the user had is that restore's snapshot, not the dictated text now showing.
  if (pending_ && pending_->board == &board && !pending_->finished && pending_->snapshot &&
      board.changeCount() == pending_->writtenCount) {
    return pending_->snapshot;
  }
  return PasteboardSnapshot::capture(board, options_.maxSnapshotBytes, unsaved);
}

void TextInserter::restorePendingNow() {
  const std::shared_ptr<PendingRestore> pending = std::exchange(pending_, nullptr);
  if (!pending || pending->finished) return;
  pending->finished = true;
  pending->handedOver = true;  // the waiting task wakes to nothing left to do
  if (pending->snapshot && pending->stillOurs()) putBack(*pending);
}

void TextInserter::putBack(const PendingRestore& pending) const {
  Pasteboard& board = *pending.board;
  const PasteboardSnapshot& snapshot = *pending.snapshot;
  if (snapshot.isConcealed()) {
    board.clearContents();
    return;
  }
  snapshot.restore(board, true);
  if (snapshot.leftOut.empty() || !with_.log) return;
  std::string types;
  for (const auto& type : snapshot.leftOut) types += (types.empty() ? "" : ", ") + type;
  with_.log("Clipboard: restored without " + types + " (" +
            PasteboardSnapshot::describe(snapshot.leftOutBecause, options_.maxSnapshotBytes) + ")");
}

Task<void> TextInserter::restoreLater(TextInserter* self, std::shared_ptr<PendingRestore> pending) {
  Clock& clock = *self->with_.clock;
  // The target fetches the text when it handles the shortcut, which may be late; restoring
  // before that would paste the old contents. So: the later of the settle delay and the
  // first fetch; without a fetch within the bound nobody pasted, and the text stays for the
  // user to paste by hand.
  if (pending->settleDelay > 0) co_await sleepThroughCancellation(clock, pending->settleDelay);
  while (pending->undecided(clock)) co_await sleepThroughCancellation(clock, kFetchPollInterval);
  pending->finished = true;
  if (self->pending_ == pending) self->pending_.reset();
  if (pending->handedOver || !pending->snapshot) co_return;
  if (!pending->stillOurs()) co_return;  // written since: theirs stays
  if (!pending->fetched()) co_return;
  self->putBack(*pending);
}

}  // namespace tovik
