#include "platform/x11/X11KeyEventPoster.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <exception>

#include "core/async/Sleep.h"
#include "platform/x11/OwnKeyEvents.h"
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

// Latin-1 characters have keysyms of their own value; the rest the Unicode keysym range.
KeySym keysymFor(char32_t scalar) {
  if ((scalar >= 0x20 && scalar <= 0x7E) || (scalar >= 0xA0 && scalar <= 0xFF)) return scalar;
  return 0x01000000 | scalar;
}

}  // namespace

X11KeyEventPoster::X11KeyEventPoster(std::unique_ptr<X11Connection> connection, Clock& clock, double catchUpBound)
    : connection_(std::move(connection)), clock_(clock), catchUpBound_(catchUpBound) {}

std::unique_ptr<X11KeyEventPoster> X11KeyEventPoster::create(Clock& clock, const char* displayName,
                                                             double catchUpBound) {
  auto connection = X11Connection::open(displayName);
  if (!connection || !hasXTest(connection->display())) throw KeyEventPostingError::eventSourceUnavailable();
  return std::unique_ptr<X11KeyEventPoster>(new X11KeyEventPoster(std::move(connection), clock, catchUpBound));
}

X11KeyEventPoster::~X11KeyEventPoster() { mapSparesBack(); }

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
  const X11KeyCodeResolver resolver(display);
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
  std::exception_ptr failure;
  try {
    const X11KeyCodeResolver resolver(self->connection_->display());
    const std::uint8_t returnKey = keycodeOf(self->connection_->display(), XK_Return, 36);
    const auto pieces = TextChunker::pieces(text, kMaxUnitsPerEvent);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].kind == TextChunker::Piece::Kind::newline) {
        self->tap(returnKey, false);
      } else {
        std::vector<char32_t> scalars = TextChunker::scalars(pieces[i].units);
        std::erase(scalars, U'\0');  // no key gives it
        const std::size_t typed = co_await typePiece(self, resolver, scalars);
        if (typed < scalars.size()) {
          std::vector<TextChunker::Piece> rest{
              TextChunker::Piece::text(TextChunker::units(std::span(scalars).subspan(typed)))};
          rest.insert(rest.end(), pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, pieces.end());
          throw KeyEventPostingError::targetNotResponding(TextChunker::join(rest));
        }
      }
      if (chunkDelay > 0) co_await sleep(self->clock_, chunkDelay);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Done, stopped, failed or cancelled: the spares go back once the target shows it read the
  // presses on them; one that cannot show it now has them put back by settle().
  if (self->spares_ && !self->spares_->carrying().empty() && !self->silent_) {
    bool proven = false;
    try {
      proven = co_await caughtUp(self, self->catchUpBound_, true);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (proven) self->mapSparesBack();
  }
  if (failure) std::rethrow_exception(failure);
}

Task<std::size_t> X11KeyEventPoster::typePiece(X11KeyEventPoster* self, const X11KeyCodeResolver& resolver,
                                               std::vector<char32_t> scalars) {
  std::vector<std::optional<X11KeyCodeResolver::Key>> keys;
  for (const char32_t scalar : scalars) keys.push_back(resolver.key(scalar));
  std::size_t next = 0;
  while (next < scalars.size()) {
    // The run: from `next`, as far as the characters without a key of their own fit on the
    // spares at once.
    std::vector<char32_t> onSpares;
    std::vector<std::size_t> at;
    for (std::size_t k = next; k < scalars.size(); ++k) {
      if (keys[k]) continue;
      onSpares.push_back(scalars[k]);
      at.push_back(k);
    }
    std::size_t end = scalars.size();
    bool stopping = false;
    if (!onSpares.empty()) {
      SpareKeys& spares = self->spares();
      if (spares.size() == 0) throw KeyEventPostingError::eventCreationFailed();
      std::size_t fit = spares.runLength(onSpares);
      SpareKeys::Plan plan = spares.plan(std::span<const char32_t>(onSpares.data(), fit));
      if (plan.waitForTarget) {
        const bool proven = co_await caughtUp(self, self->catchUpBound_, false);
        if (!proven) {
          // A spare the target may not have read must not change: the run ends before the
          // first character that would need one, and the typing with it.
          stopping = true;
          while (fit > 0 && plan.waitForTarget) plan = spares.plan(std::span<const char32_t>(onSpares.data(), --fit));
        }
      }
      if (fit < at.size()) end = at[fit];
      if (!plan.remaps.empty()) {
        self->remap(plan.remaps);
        co_await sleep(self->clock_, kRemapPause);
      }
    }
    for (std::size_t k = next; k < end; ++k) {
      if (keys[k]) {
        self->tap(keys[k]->xKeycode, keys[k]->shift);
        continue;
      }
      const std::uint8_t keycode = *self->spares_->keycodeOf(scalars[k]);
      self->spares_->pressed(keycode);
      self->lastSparePress_ = self->clock_.continuous();
      self->tap(keycode, false);
    }
    next = end;
    if (stopping) break;
  }
  co_return next;
}

// Whether the target has shown it read every press so far: its answer to a round trip within
// `bound`. A window that does not take part (xterm) never shows it.
Task<bool> X11KeyEventPoster::caughtUp(X11KeyEventPoster* self, double bound, bool throughCancellation,
                                       double poll) {
  SpareKeys& spares = *self->spares_;
  if (!spares.anyInFlight()) co_return true;
  if (!self->ping_) co_return false;
  Clock& clock = self->clock_;
  self->ping_->send();
  self->flush();
  const double deadline = clock.continuous() + bound;
  while (!self->ping_->answered()) {
    if (self->connection_->isLost()) throw KeyEventPostingError::eventCreationFailed();
    if (clock.continuous() >= deadline) {
      self->silent_ = true;
      co_return false;
    }
    if (throughCancellation) {
      co_await sleepThroughCancellation(clock, poll);
    } else {
      co_await sleep(clock, poll);
    }
  }
  spares.targetCaughtUp();
  co_return true;
}

Task<void> X11KeyEventPoster::settle() { return settleSpares(this); }

// The spares still carry characters the target has not shown it read: they go back on its
// answer, else once kLateRestore has passed.
Task<void> X11KeyEventPoster::settleSpares(X11KeyEventPoster* self) {
  if (!self->spares_ || self->spares_->carrying().empty()) co_return;
  Clock& clock = self->clock_;
  if (self->ping_) {
    try {
      co_await caughtUp(self, kLateRestore, true, kLatePoll);
    } catch (...) {
      // The connection is gone: so is every mapping it could put back.
    }
  } else {
    co_await sleepThroughCancellation(clock, self->lastSparePress_ + kLateRestore - clock.continuous());
  }
  self->mapSparesBack();
}

SpareKeys& X11KeyEventPoster::spares() {
  if (!spares_) {
    spares_.emplace(findSpares());
    // The window that has the focus now is the one the typed keys go to.
    ping_ = X11FocusPing::forFocus(*connection_);
  }
  return *spares_;
}

void X11KeyEventPoster::remap(const std::vector<SpareKeys::Remap>& remaps) {
  for (const auto& remap : remaps) {
    KeySym both[2] = {keysymFor(remap.character), keysymFor(remap.character)};
    XChangeKeyboardMapping(connection_->display(), remap.keycode, 2, both, 1);
  }
  spares_->apply(remaps);
  reannounceGroup();
  flush();
}

std::vector<std::uint8_t> X11KeyEventPoster::findSpares() {
  Display* display = connection_->display();
  int minKey = 0, maxKey = 0;
  XDisplayKeycodes(display, &minKey, &maxKey);
  int width = 0;
  KeySym* syms = XGetKeyboardMapping(display, static_cast<::KeyCode>(minKey), maxKey - minKey + 1, &width);
  std::vector<std::uint8_t> spares;
  if (!syms) return spares;
  originalWidth_ = width;
  // From the top: the keycodes past the keyboard's own keys.
  for (int kc = maxKey; kc >= minKey && spares.size() < kMaxSpares; --kc) {
    bool empty = true;
    for (int i = 0; i < width; ++i) empty = empty && syms[(kc - minKey) * width + i] == NoSymbol;
    if (empty) spares.push_back(static_cast<std::uint8_t>(kc));
  }
  XFree(syms);
  return spares;
}

void X11KeyEventPoster::mapSparesBack() {
  if (!spares_ || connection_->isLost()) return;
  const auto carrying = spares_->carrying();
  if (carrying.empty()) return;
  std::vector<KeySym> none(static_cast<std::size_t>(std::max(originalWidth_, 1)), NoSymbol);
  for (const auto keycode : carrying)
    XChangeKeyboardMapping(connection_->display(), keycode, static_cast<int>(none.size()), none.data(), 1);
  spares_->mappedBack();
  reannounceGroup();
  connection_->sync();
}

void X11KeyEventPoster::reannounceGroup() {
  Display* display = connection_->display();
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success || state.locked_group == 0) return;
  XkbLockGroup(display, XkbUseCoreKbd, 0);
  XkbLockGroup(display, XkbUseCoreKbd, state.locked_group);
}

}  // namespace tovik::x11
