#include "system/insertion/TextInserter.h"

#include "core/async/Sleep.h"
#include "system/hotkey/GlobalShortcut.h"

namespace tovik {

struct TextInserter::PendingRestore {
  std::optional<PasteboardSnapshot> snapshot;  // nothing: leave the text on the pasteboard
  std::int64_t writtenCount = 0;
  std::uint64_t requestsAtWrite = 0;
  double shortcutAt = 0;  // continuous time
  double settleDelay = 0;
  bool handedOver = false;  // a later paste took the snapshot and the restore over
  bool finished = false;
};

TextInserter::InsertError::InsertError(Case c, std::string caseName, std::string description)
    : Error("InsertError", std::move(caseName), std::move(description)), case_(c) {}

TextInserter::InsertError TextInserter::InsertError::emptyText() {
  return {Case::emptyText, "emptyText", "Нечего вставлять."};
}

TextInserter::InsertError TextInserter::InsertError::accessibilityNotGranted() {
  return {Case::accessibilityNotGranted, "accessibilityNotGranted",
          "Нет доступа «Универсальный доступ» — вставка невозможна."};
}

TextInserter::TextInserter(Options options, Collaborators collaborators)
    : options_(options), with_(std::move(collaborators)), scope_(*with_.executor) {}

TextInserter::~TextInserter() = default;

Task<void> TextInserter::insert(std::string text) {
  if (text.empty()) throw InsertError::emptyText();
  if (with_.canPostEvents && !with_.canPostEvents()) throw InsertError::accessibilityNotGranted();
  if (options_.appendSpace) text.push_back(' ');
  if (options_.mode == Mode::type) {
    auto poster = with_.poster();
    // Held modifiers would change what the typed keys give.
    co_await GlobalShortcut::waitForModifierRelease(with_.clock, with_.modifiers, kModifierWaitBound);
    co_await poster->typeText(std::move(text), options_.typingChunkDelay);
    co_return;
  }
  co_await paste(this, std::move(text));
}

Task<void> TextInserter::paste(TextInserter* self, std::string text) {
  auto poster = self->with_.poster();
  co_await GlobalShortcut::waitForModifierRelease(self->with_.clock, self->with_.modifiers, kModifierWaitBound);
  // From here to the shortcut nothing suspends, so nothing runs between snapshot and paste.
  Pasteboard& pasteboard = *self->with_.pasteboard;
  auto pending = std::make_shared<PendingRestore>();
  pending->snapshot = self->snapshotForPaste();
  pending->writtenCount = PasteboardSnapshot::writeTransientText(pasteboard, text);
  pending->requestsAtWrite = pasteboard.dataRequests();
  if (self->pending_) self->pending_->handedOver = true;
  self->pending_.reset();
  poster->postPasteShortcut();  // on failure the text stays, with its markers
  pending->shortcutAt = self->with_.clock->continuous();
  pending->settleDelay = self->options_.pasteSettleDelay;
  self->pending_ = pending;
  self->pendingRestoreHandle_ = self->scope_.spawn(restoreLater(self, pending));
}

std::optional<PasteboardSnapshot> TextInserter::snapshotForPaste() {
  if (!options_.restoreClipboard) return std::nullopt;
  Pasteboard& pasteboard = *with_.pasteboard;
  // An earlier paste's restore is still waiting and the pasteboard still holds its text:
  // what the user had is that restore's snapshot, not the dictated text now showing.
  if (pending_ && !pending_->finished && pasteboard.changeCount() == pending_->writtenCount) {
    return pending_->snapshot;
  }
  return PasteboardSnapshot::capture(pasteboard, options_.maxSnapshotBytes);
}

Task<void> TextInserter::restoreLater(TextInserter* self, std::shared_ptr<PendingRestore> pending) {
  Clock& clock = *self->with_.clock;
  Pasteboard& pasteboard = *self->with_.pasteboard;
  // The target fetches the text when it handles the shortcut, which may be late; restoring
  // before that would paste the old contents. So: the later of the settle delay and the
  // first fetch, and without a fetch within the bound, the bound.
  if (pending->settleDelay > 0) co_await sleepThroughCancellation(clock, pending->settleDelay);
  while (!pending->handedOver && pasteboard.changeCount() == pending->writtenCount &&
         pasteboard.dataRequests() == pending->requestsAtWrite &&
         clock.continuous() < pending->shortcutAt + kFetchBound) {
    co_await sleepThroughCancellation(clock, kFetchPollInterval);
  }
  pending->finished = true;
  if (self->pending_ == pending) self->pending_.reset();
  if (pending->handedOver || !pending->snapshot) co_return;
  if (pasteboard.changeCount() != pending->writtenCount) co_return;  // written since: theirs stays
  if (pending->snapshot->isConcealed()) {
    pasteboard.clearContents();
  } else {
    pending->snapshot->restore(pasteboard, true);
  }
}

}  // namespace tovik
