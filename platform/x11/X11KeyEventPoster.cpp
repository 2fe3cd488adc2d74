#include "platform/x11/X11KeyEventPoster.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

X11KeyEventPoster::X11KeyEventPoster(std::unique_ptr<X11Connection> connection, Clock& clock)
    : connection_(std::move(connection)), clock_(clock) {}

std::unique_ptr<X11KeyEventPoster> X11KeyEventPoster::create(Clock& clock, const char* displayName) {
  auto connection = X11Connection::open(displayName);
  if (!connection || !hasXTest(connection->display())) throw KeyEventPostingError::eventSourceUnavailable();
  return std::unique_ptr<X11KeyEventPoster>(new X11KeyEventPoster(std::move(connection), clock));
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
    for (const auto& piece : TextChunker::pieces(text, kMaxUnitsPerEvent)) {
      if (piece.kind == TextChunker::Piece::Kind::newline) {
        self->tap(returnKey, false);
      } else {
        for (const char32_t scalar : TextChunker::scalars(piece.units)) {
          if (const auto key = resolver.key(scalar)) {
            self->tap(key->xKeycode, key->shift);
          } else {
            co_await typeScalar(self, scalar);
          }
        }
      }
      if (chunkDelay > 0) co_await sleep(self->clock_, chunkDelay);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Done, failed or cancelled: the target must read the last events with the remapped keys
  // before they go back. (Destroyed mid-way, the destructor maps them back at once.)
  if (!self->spares_.empty()) {
    co_await sleepThroughCancellation(self->clock_, kRestoreSettle);
    self->mapSparesBack();
  }
  if (failure) std::rethrow_exception(failure);
}

Task<void> X11KeyEventPoster::typeScalar(X11KeyEventPoster* self, char32_t scalar) {
  if (!self->sparesLooked_) {
    self->sparesLooked_ = true;
    for (const auto kc : self->findSpares()) self->spares_.push_back(Spare{kc});
  }
  if (self->spares_.empty()) throw KeyEventPostingError::eventCreationFailed();
  const auto keysym = static_cast<std::uint32_t>(keysymFor(scalar));
  for (auto& spare : self->spares_) {
    if (spare.keysym == keysym) {  // still mapped from before
      spare.lastPress = self->clock_.continuous();
      self->tap(spare.xKeycode, false);
      co_return;
    }
  }
  // The spare pressed longest ago: frequent characters stay mapped, and a remap lands as
  // long after the spare's last press as the set allows.
  Spare* oldest = &self->spares_.front();
  for (auto& candidate : self->spares_)
    if (candidate.lastPress < oldest->lastPress) oldest = &candidate;
  Spare& spare = *oldest;
  const double wait = spare.lastPress + kSpareReuseGap - self->clock_.continuous();
  if (wait > 0) co_await sleep(self->clock_, wait);
  KeySym both[2] = {keysymFor(scalar), keysymFor(scalar)};
  XChangeKeyboardMapping(self->connection_->display(), spare.xKeycode, 2, both, 1);
  spare.keysym = keysym;
  self->reannounceGroup();
  self->flush();
  co_await sleep(self->clock_, kRemapPause);
  spare.lastPress = self->clock_.continuous();
  self->tap(spare.xKeycode, false);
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
  if (connection_->isLost()) return;
  bool changed = false;
  for (auto& spare : spares_) {
    if (spare.keysym == 0) continue;
    std::vector<KeySym> none(static_cast<std::size_t>(std::max(originalWidth_, 1)), NoSymbol);
    XChangeKeyboardMapping(connection_->display(), spare.xKeycode, static_cast<int>(none.size()), none.data(), 1);
    spare.keysym = 0;
    changed = true;
  }
  if (!changed) return;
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
