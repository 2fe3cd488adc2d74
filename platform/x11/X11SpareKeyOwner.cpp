#include "platform/x11/X11SpareKeyOwner.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "system/insertion/KeyEventPosting.h"

namespace tovik::x11 {
namespace {

// Latin-1 characters have keysyms of their own value; the rest the Unicode keysym range.
KeySym keysymFor(char32_t character) {
  if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) return character;
  return 0x01000000 | character;
}

char32_t characterOf(KeySym sym) {
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<char32_t>(sym);
  if ((sym & 0xFF000000) == 0x01000000) return static_cast<char32_t>(sym & 0x00FFFFFF);
  return 0;
}

}  // namespace

std::shared_ptr<X11SpareKeyOwner> X11SpareKeyOwner::open(Executor& main, const char* displayName) {
  auto connection = X11Connection::open(displayName);
  if (!connection) return nullptr;
  return std::shared_ptr<X11SpareKeyOwner>(new X11SpareKeyOwner(std::move(connection), main));
}

X11SpareKeyOwner::X11SpareKeyOwner(std::unique_ptr<X11Connection> connection, Executor& main)
    : connection_(std::move(connection)),
      watch_(*connection_),
      relay_(main, [this](const X11TargetWatch::Heard& what) { heard(what); }) {
  readKeymap();
  reader_ = std::make_unique<ConnectionReader>(*connection_, [this] { drain(); });
}

X11SpareKeyOwner::~X11SpareKeyOwner() {
  relay_.cancel();
  reader_.reset();
  if (!checks_.empty()) watch_.listen(false);
  mapBack(spares_.carrying());
}

X11SpareKeyOwner::Typing::Typing(X11SpareKeyOwner& owner) : owner_(owner) {
  if (owner_.typings_++ == 0) owner_.readKeymap();
}

X11SpareKeyOwner::Typing::~Typing() {
  if (--owner_.typings_ == 0) owner_.mapBack(owner_.spares_.idle());
}

X11SpareKeyOwner::Hold::Hold(X11SpareKeyOwner& owner, std::vector<std::uint8_t> keycodes)
    : owner_(owner), keycodes_(std::move(keycodes)) {
  owner_.spares_.hold(keycodes_);
}

X11SpareKeyOwner::Hold::~Hold() { owner_.spares_.release(keycodes_); }

// The reader thread's: every event Xlib holds.
void X11SpareKeyOwner::drain() {
  Display* display = connection_->display();
  X11TargetWatch::Heard what;
  while (!connection_->isLost() && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    watch_.note(event, what);
  }
  if (!what.empty()) relay_.deliver(std::move(what));
}

void X11SpareKeyOwner::heard(const X11TargetWatch::Heard& what) {
  for (const long stamp : what.answers) {
    const auto answered = checks_.find(stamp);
    if (answered == checks_.end()) continue;  // the window manager's, or one already settled
    const Check check = answered->second;
    spares_.caughtUp(check.target, check.upTo);
    // The window handles its events in order: the checks sent before this one are answered too.
    std::erase_if(checks_, [&](const auto& entry) {
      return entry.second.target == check.target && entry.second.upTo <= check.upTo;
    });
  }
  for (const unsigned long window : what.gone) {
    if (!pingWindows_.erase(window)) continue;  // not a window typed to (a manager's frame)
    spares_.gone(window);
    std::erase_if(checks_, [&](const auto& entry) { return entry.second.target == window; });
  }
  if (checks_.empty()) watch_.listen(false);
  if (typings_ == 0) mapBack(spares_.idle());
  synced();
}

SpareKeys::Typist X11SpareKeyOwner::focusedTypist() {
  const X11TargetWatch::Target target = watch_.focused();
  if (target.window != 0 && !pingWindows_.contains(target.window)) {
    // Gone already: nothing will read the keys, and no end of it will come.
    if (!watch_.watch(target.window)) return {target.window, false};
  }
  if (target.window != 0) pingWindows_[target.window] = target.pingWindow;
  synced();
  return {target.window, target.pingWindow != 0};
}

void X11SpareKeyOwner::remap(const std::vector<SpareKeys::Remap>& remaps) {
  if (connection_->isLost()) throw KeyEventPostingError::eventCreationFailed();
  for (const auto& remap : remaps) {
    KeySym both[2] = {keysymFor(remap.character), keysymFor(remap.character)};
    XChangeKeyboardMapping(connection_->display(), remap.keycode, 2, both, 1);
  }
  spares_.apply(remaps);
  reannounceGroup();
  const bool refused = !connection_->sync().empty();
  reader_->wake();
  if (refused || connection_->isLost()) throw KeyEventPostingError::eventCreationFailed();
}

void X11SpareKeyOwner::pressed(std::uint8_t keycode, SpareKeys::Target target) {
  // A window already gone reads nothing. Without a focused window (0) the keys may reach any:
  // they stay read until quit.
  if (target == 0 || pingWindows_.contains(target)) spares_.pressed(keycode, target);
}

std::optional<long> X11SpareKeyOwner::prove(SpareKeys::Target target) {
  const auto window = pingWindows_.find(target);
  if (window == pingWindows_.end() || window->second == 0 || connection_->isLost()) return std::nullopt;
  const std::uint64_t upTo = spares_.presses();
  for (const auto& [stamp, check] : checks_)
    if (check.target == target && check.upTo == upTo) return stamp;
  if (checks_.empty()) watch_.listen(true);
  const long stamp = watch_.ping(window->second);
  checks_[stamp] = Check{target, upTo};
  synced();
  return stamp;
}

void X11SpareKeyOwner::readKeymap() {
  if (connection_->isLost()) return;
  Display* display = connection_->display();
  int minKey = 0, maxKey = 0, width = 0;
  XDisplayKeycodes(display, &minKey, &maxKey);
  KeySym* syms = XGetKeyboardMapping(display, static_cast<::KeyCode>(minKey), maxKey - minKey + 1, &width);
  if (!syms) return;
  width_ = std::max(width, 1);
  // From the top: the keycodes past the keyboard's own keys are taken first.
  std::vector<SpareKeys::Found> keymap;
  for (int kc = maxKey; kc >= minKey; --kc) {
    const KeySym* own = syms + static_cast<std::ptrdiff_t>(kc - minKey) * width;
    const bool empty = std::all_of(own, own + width, [](KeySym s) { return s == NoSymbol; });
    keymap.push_back(SpareKeys::Found{static_cast<std::uint8_t>(kc), empty, characterOf(own[0])});
  }
  XFree(syms);
  spares_.found(keymap);
  if (reader_) reader_->wake();
}

void X11SpareKeyOwner::mapBack(const std::vector<std::uint8_t>& keycodes) {
  if (keycodes.empty() || connection_->isLost()) return;
  std::vector<KeySym> none(static_cast<std::size_t>(width_), NoSymbol);
  for (const auto keycode : keycodes)
    XChangeKeyboardMapping(connection_->display(), keycode, width_, none.data(), 1);
  spares_.mappedBack(keycodes);
  reannounceGroup();
  synced();
}

void X11SpareKeyOwner::reannounceGroup() {
  Display* display = connection_->display();
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success || state.locked_group == 0) return;
  XkbLockGroup(display, XkbUseCoreKbd, 0);
  XkbLockGroup(display, XkbUseCoreKbd, state.locked_group);
}

// Requests made on the main thread are on the server, and the events a reply brought along
// are read.
void X11SpareKeyOwner::synced() {
  if (connection_->isLost()) return;
  connection_->sync();
  if (reader_) reader_->wake();
}

}  // namespace tovik::x11
