#include "platform/x11/X11KeyEventPoster.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <exception>

#include "core/async/Sleep.h"
#include "platform/x11/OwnKeyEvents.h"
#include "platform/x11/X11ServerGrab.h"
#include "system/insertion/TextChunker.h"

namespace tovik::x11 {
namespace {

bool hasXTest(Display* display) {
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(display, &event, &error, &major, &minor);
}

std::uint8_t keycodeOf(Display* display, KeySym sym, std::uint8_t fallback) {
  const ::KeyCode kc = XKeysymToKeycode(display, sym);
  return kc ? kc : fallback;
}

// Caps Lock unlocked while typing: with it locked, Shift+letter gives the lower case and a letter
// on a spare key the upper case. Locked again at the end, however the typing ends.
class CapsLockOff {
 public:
  explicit CapsLockOff(X11Connection& connection) : connection_(connection) {
    XkbStateRec state{};
    if (connection_.isLost() || XkbGetState(connection_.display(), XkbUseCoreKbd, &state) != Success) return;
    locked_ = (state.locked_mods & LockMask) != 0;
    if (locked_) XkbLockModifiers(connection_.display(), XkbUseCoreKbd, LockMask, 0);
  }
  CapsLockOff(const CapsLockOff&) = delete;
  CapsLockOff& operator=(const CapsLockOff&) = delete;
  ~CapsLockOff() {
    if (!locked_ || connection_.isLost()) return;
    XkbLockModifiers(connection_.display(), XkbUseCoreKbd, LockMask, LockMask);
    XFlush(connection_.display());
  }

 private:
  X11Connection& connection_;
  bool locked_ = false;
};

}  // namespace

X11KeyEventPoster::X11KeyEventPoster(std::unique_ptr<X11Connection> connection,
                                     std::shared_ptr<X11SpareKeyOwner> spares, Clock& clock, double catchUpBound)
    : connection_(std::move(connection)),
      owner_(std::move(spares)),
      clock_(clock),
      catchUpBound_(catchUpBound),
      focus_(*connection_) {}

std::unique_ptr<X11KeyEventPoster> X11KeyEventPoster::create(std::shared_ptr<X11SpareKeyOwner> spares, Clock& clock,
                                                             const char* displayName, double catchUpBound) {
  auto connection = X11Connection::open(displayName);
  if (!spares || !connection || !hasXTest(connection->display())) throw KeyEventPostingError::eventSourceUnavailable();
  return std::unique_ptr<X11KeyEventPoster>(
      new X11KeyEventPoster(std::move(connection), std::move(spares), clock, catchUpBound));
}

void X11KeyEventPoster::send(std::uint8_t xKeycode, bool press) {
  if (connection_->isLost()) throw KeyEventPostingError::eventCreationFailed();
  OwnKeyEvents::shared().expect(xKeycode, press);
  if (!XTestFakeKeyEvent(connection_->display(), xKeycode, press ? True : False, CurrentTime)) {
    throw KeyEventPostingError::eventCreationFailed();
  }
}

void X11KeyEventPoster::flush() {
  if (!connection_->sync().empty() || connection_->isLost()) throw KeyEventPostingError::eventCreationFailed();
}

void X11KeyEventPoster::tap(std::uint8_t xKeycode, bool shift) {
  const std::uint8_t shiftKey = keycodeOf(connection_->display(), XK_Shift_L, 50);
  if (shift) send(shiftKey, true);
  send(xKeycode, true);
  send(xKeycode, false);
  if (shift) send(shiftKey, false);
  flush();
}

void X11KeyEventPoster::releaseHeldModifiers() {
  Display* display = connection_->display();
  char keys[32] = {};
  XQueryKeymap(display, keys);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return;
  for (int modifier = 0; modifier < 8; ++modifier) {
    if (modifier == LockMapIndex) continue;  // a lock key's release changes nothing
    for (int i = 0; i < map->max_keypermod; ++i) {
      const ::KeyCode kc = map->modifiermap[modifier * map->max_keypermod + i];
      if (kc && (keys[kc / 8] & (1 << (kc % 8)))) send(kc, false);
    }
  }
  XFreeModifiermap(map);
}

void X11KeyEventPoster::postPasteShortcut(PasteShortcut shortcut) {
  Display* display = connection_->display();
  const X11KeyCodeResolver resolver(display, owner_->spares().keycodes());
  const std::uint8_t control = keycodeOf(display, XK_Control_L, 37);
  const std::uint8_t shift = keycodeOf(display, XK_Shift_L, 50);
  // XTest events take the server's modifier state: anything still held would turn the
  // shortcut into another one (Control+Alt+V), so it is released first.
  releaseHeldModifiers();
  std::vector<std::uint8_t> held;
  std::uint8_t key = resolver.pasteKeycode();
  switch (shortcut) {
    case PasteShortcut::controlV: held = {control}; break;
    case PasteShortcut::controlShiftV: held = {control, shift}; break;
    case PasteShortcut::shiftInsert:
      held = {shift};
      key = keycodeOf(display, XK_Insert, 118);
      break;
  }
  for (const auto modifier : held) send(modifier, true);
  send(key, true);
  send(key, false);
  for (auto it = held.rbegin(); it != held.rend(); ++it) send(*it, false);
  flush();
}

Task<void> X11KeyEventPoster::typeText(std::string text, double chunkDelay) {
  return type(this, std::move(text), chunkDelay);
}

Task<void> X11KeyEventPoster::type(X11KeyEventPoster* self, std::string text, double chunkDelay) {
  X11SpareKeyOwner& owner = *self->owner_;
  const X11SpareKeyOwner::Typing typing(owner);
  std::exception_ptr failure;
  try {
    Display* display = self->connection_->display();
    self->target_ = self->focus_.focused().window;
    const CapsLockOff capsLock(*self->connection_);
    X11KeyCodeResolver resolver(display, owner.spares().keycodes());
    const std::uint8_t returnKey = keycodeOf(display, XK_Return, 36);
    const auto pieces = TextChunker::pieces(text, kMaxUnitsPerEvent);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::vector<TextChunker::Piece> rest;
      if (pieces[i].kind == TextChunker::Piece::Kind::newline) {
        const X11ServerGrab grab(*self->connection_);
        if (self->focusOnTarget()) {
          self->tap(returnKey, false);
        } else {
          self->stop_ = Stop::targetLost;
          rest.push_back(pieces[i]);
        }
      } else {
        std::vector<char32_t> scalars = TextChunker::scalars(pieces[i].units);
        std::erase(scalars, U'\0');  // no key gives it
        const std::size_t typed = co_await typePiece(self, resolver, scalars);
        if (typed < scalars.size()) {
          rest.push_back(TextChunker::Piece::text(TextChunker::units(std::span(scalars).subspan(typed))));
        }
      }
      if (!rest.empty()) {
        rest.insert(rest.end(), pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, pieces.end());
        std::string unsent = TextChunker::join(rest);
        if (self->stop_ == Stop::targetLost) throw KeyEventPostingError::targetLost(std::move(unsent));
        if (self->stop_ == Stop::notResponding) throw KeyEventPostingError::targetNotResponding(std::move(unsent));
        throw KeyEventPostingError::typingCannotContinue(std::move(unsent));
      }
      if (chunkDelay > 0) co_await sleep(self->clock_, chunkDelay);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Done, stopped, failed or cancelled: the spares go back once the window shows it read the
  // presses on them, which it is asked now; one silent so far is heard whenever it answers.
  if (self->typist_ && owner.spares().inFlight(self->typist_->target)) {
    if (self->silent_) {
      owner.prove(self->typist_->target);
    } else {
      try {
        co_await caughtUp(self, true);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
}

Task<std::size_t> X11KeyEventPoster::typePiece(X11KeyEventPoster* self, X11KeyCodeResolver& resolver,
                                               std::vector<char32_t> scalars) {
  X11SpareKeyOwner& owner = *self->owner_;
  std::vector<std::optional<X11KeyCodeResolver::Key>> keys;
  auto resolve = [&] {
    keys.clear();
    for (const char32_t scalar : scalars) keys.push_back(resolver.key(scalar));
  };
  resolve();
  // Another program changed the keymap: the layout's keys and the spares as they are now.
  auto readAgain = [&] {
    self->keymap_ = owner.keymapChanges();
    resolver = X11KeyCodeResolver(self->connection_->display(), owner.spares().keycodes());
    resolve();
  };
  if (!self->keymap_) self->keymap_ = owner.keymapChanges();
  int changes = 0;
  std::size_t next = 0;
  while (next < scalars.size()) {
    if (owner.keymapChanges() != *self->keymap_) {
      readAgain();
      if (++changes > kMaxKeymapChanges) {
        self->stop_ = Stop::noSpareFree;
        break;
      }
    }
    // The run: from `next`, as far as the characters without a key of their own get spares.
    std::vector<char32_t> onSpares;
    std::vector<std::size_t> at;
    for (std::size_t k = next; k < scalars.size(); ++k) {
      if (keys[k]) continue;
      onSpares.push_back(scalars[k]);
      at.push_back(k);
    }
    std::size_t end = scalars.size();
    SpareKeys::Run run;
    if (!onSpares.empty()) {
      const SpareKeys::Typist& typist = self->typist();
      if (typist.target != self->target_) {
        self->stop_ = Stop::targetLost;  // the focus moved before the first spare was needed
        break;
      }
      run = owner.plan(typist, onSpares, true);
      if (run.waitForTarget) {
        const bool proven = co_await caughtUp(self, false);
        // Planned again: proven, nothing is left to wait for; else the run ends before the
        // first character that would need a spare the window may not have read, and the
        // typing with it.
        run = owner.plan(typist, onSpares, false);
        if (!proven) self->stop_ = Stop::notResponding;
      }
      if (run.length < at.size()) end = at[run.length];
      if (run.length == 0 && self->stop_ == Stop::none) self->stop_ = Stop::noSpareFree;
    }
    const X11SpareKeyOwner::Hold held(owner, run.keycodes);
    if (!run.remaps.empty()) {
      if (!owner.remap(run.remaps)) continue;  // a spare was changed meanwhile: planned again
      co_await sleep(self->clock_, kRemapPause);
    }
    std::size_t k = next;
    std::optional<SpareKeys::Slot> slot;
    bool changedAfterPress = false;
    for (; k < end; ++k) {
      if (owner.keymapChanges() != *self->keymap_) break;  // heard before this press
      slot = keys[k] ? std::nullopt : owner.spares().slotOf(scalars[k]);
      if (!slot && !keys[k]) break;
      if (slot) owner.pressed(slot->keycode, self->typist_->target);
      {
        // Nothing but this connection's requests between the focus check and the key. The grab
        // is released before the owner's round trip below, which it would block.
        const X11ServerGrab grab(*self->connection_);
        if (!self->focusOnTarget()) {
          self->stop_ = Stop::targetLost;
          break;
        }
        if (slot) {
          self->tap(slot->keycode, slot->level == 1);
        } else {
          self->tap(keys[k]->xKeycode, keys[k]->shift);
        }
      }
      if ((changedAfterPress = owner.keymapChangedSince(*self->keymap_))) break;
    }
    if (self->stop_ == Stop::targetLost) {
      next = k;
      break;
    }
    if (k < end) {
      // The keymap changed: after the press before this one was answered, and before this
      // one's answer, which gave its character only if its key still gives it.
      const auto pressedKey = keys[k];
      readAgain();
      const bool gaveIt =
          changedAfterPress && (pressedKey ? keys[k] == pressedKey : owner.spares().slotOf(scalars[k]) == slot);
      next = gaveIt ? k + 1 : k;
      if (self->stop_ == Stop::noSpareFree) self->stop_ = Stop::none;  // the spares were read again
      if (++changes > kMaxKeymapChanges) {
        self->stop_ = Stop::noSpareFree;
        break;
      }
      continue;
    }
    next = end;
    if (self->stop_ != Stop::none) break;
  }
  co_return next;
}

// Whether the target has shown it read every press so far: its answer to a round trip within
// the bound. A window that does not take part (xterm) never shows it.
Task<bool> X11KeyEventPoster::caughtUp(X11KeyEventPoster* self, bool throughCancellation) {
  X11SpareKeyOwner& owner = *self->owner_;
  const SpareKeys::Target target = self->typist_->target;
  if (!owner.spares().inFlight(target)) co_return true;
  if (self->silent_) co_return false;
  const std::optional<long> ticket = owner.prove(target);
  if (!ticket) co_return false;
  Clock& clock = self->clock_;
  const double deadline = clock.continuous() + self->catchUpBound_;
  while (!owner.proven(*ticket)) {
    if (owner.isLost() || self->connection_->isLost()) throw KeyEventPostingError::eventCreationFailed();
    if (clock.continuous() >= deadline) {
      self->silent_ = true;
      co_return false;
    }
    if (throughCancellation) {
      co_await sleepThroughCancellation(clock, kCatchUpPoll);
    } else {
      co_await sleep(clock, kCatchUpPoll);
    }
  }
  co_return true;
}

bool X11KeyEventPoster::focusOnTarget() {
  if (connection_->isLost()) throw KeyEventPostingError::eventCreationFailed();
  return focus_.focused().window == target_;
}

// The window that has the focus at the first need of a spare is the one the typed keys go to.
const SpareKeys::Typist& X11KeyEventPoster::typist() {
  if (!typist_) typist_ = owner_->focusedTypist();
  return *typist_;
}

}  // namespace tovik::x11
