#include "platform/x11/X11SpareKeyOwner.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "platform/x11/X11ServerGrab.h"
#include "system/insertion/KeyEventPosting.h"

namespace tovik::x11 {
namespace {

Bool isEventOfCode(Display*, XEvent* event, XPointer code) { return event->type == *reinterpret_cast<int*>(code); }

// Whether the server's mapping of a keycode is what a spare is believed to carry.
bool asBelieved(const SpareKeys::Found& now, const SpareKeys::Characters& carried) {
  return carried == SpareKeys::Characters{} ? now.empty : !now.empty && now.characters == carried;
}

const SpareKeys::Found* findKey(const std::vector<SpareKeys::Found>& keymap, std::uint8_t keycode) {
  const auto it = std::find_if(keymap.begin(), keymap.end(), [&](const auto& f) { return f.keycode == keycode; });
  return it == keymap.end() ? nullptr : &*it;
}

}  // namespace

std::shared_ptr<X11SpareKeyOwner> X11SpareKeyOwner::open(Executor& main, Clock& clock, const char* displayName) {
  auto connection = X11Connection::open(displayName);
  if (!connection) return nullptr;
  return std::shared_ptr<X11SpareKeyOwner>(new X11SpareKeyOwner(std::move(connection), main, clock));
}

X11SpareKeyOwner::X11SpareKeyOwner(std::unique_ptr<X11Connection> connection, Executor& main, Clock& clock)
    : connection_(std::move(connection)),
      clock_(clock),
      watch_(*connection_),
      keymap_(*connection_),
      relay_(main, [this](const X11TargetWatch::Heard& what) { heard(what); }) {
  {
    const X11ServerGrab grab(*connection_);
    keymap_.takeBackLeftovers();
  }
  Display* display = connection_->display();
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
    xkbEvent_ = event;
    const unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, mask, mask);
  }
  connection_->sync();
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
    const std::lock_guard lock(keymapMutex_);
    while (!connection_->isLost() && XEventsQueued(display, QueuedAlready) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (noteKeymap(event)) {
        what.keymap = true;
      } else {
        watch_.note(event, what);
      }
    }
  }
  if (!what.empty()) relay_.deliver(std::move(what));
}

// Under keymapMutex_: whether the event is XKB's, noting the keycodes a keymap change names.
bool X11SpareKeyOwner::noteKeymap(const XEvent& event) {
  if (xkbEvent_ < 0 || event.type != xkbEvent_) return false;
  const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
  if (xkb.any.xkb_type == XkbNewKeyboardNotify) {
    keymapNotes_.push_back(KeymapNote{.whole = true});
  } else if (xkb.any.xkb_type == XkbMapNotify) {
    const XkbMapNotifyEvent& map = xkb.map;
    KeymapNote note{.whole = (map.changed & XkbKeyTypesMask) != 0};
    const std::pair<int, int> ranges[] = {{map.first_key_sym, map.num_key_syms},
                                          {map.first_key_act, map.num_key_acts},
                                          {map.first_key_behavior, map.num_key_behaviors},
                                          {map.first_key_explicit, map.num_key_explicit},
                                          {map.first_modmap_key, map.num_modmap_keys},
                                          {map.first_vmodmap_key, map.num_vmodmap_keys}};
    for (const auto& [first, count] : ranges) {
      if (count <= 0) continue;
      note.first = std::min(note.first, first);
      note.last = std::max(note.last, first + count - 1);
    }
    keymapNotes_.push_back(note);
  }
  return true;
}

void X11SpareKeyOwner::heard(const X11TargetWatch::Heard& what) {
  if (what.keymap) {
    std::vector<KeymapNote> notes;
    {
      const std::lock_guard lock(keymapMutex_);
      notes.swap(keymapNotes_);
    }
    if (!notes.empty()) keymapNoted(notes);
  }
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

// Every keymap change the server made before now is noted: the notifications the round trip
// brought along are in Xlib's queue, or the reader has noted them.
void X11SpareKeyOwner::settle() {
  if (connection_->isLost()) return;
  connection_->sync();
  std::vector<KeymapNote> notes;
  {
    const std::lock_guard lock(keymapMutex_);
    XEvent event;
    while (!connection_->isLost() &&
           XCheckIfEvent(connection_->display(), &event, isEventOfCode, reinterpret_cast<XPointer>(&xkbEvent_)))
      noteKeymap(event);
    notes.swap(keymapNotes_);
  }
  if (!notes.empty()) keymapNoted(notes);
}

// A change that names a keycode other than a spare is another program's (the owner writes
// spares only); one of spares only is the owner's own unless a spare is not as it believes.
void X11SpareKeyOwner::keymapNoted(const std::vector<KeymapNote>& notes) {
  bool layout = false;
  for (const auto& note : notes) {
    layout = layout || note.whole;
    for (int kc = note.first; kc <= note.last && !layout; ++kc)
      layout = !spares_.isSpare(static_cast<std::uint8_t>(kc));
  }
  const bool changed = spares_.found(keymap_.read());
  if (layout || changed) ++keymapChanges_;
}

bool X11SpareKeyOwner::keymapChangedSince(std::uint64_t count) {
  settle();
  return keymapChanges_ != count;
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

SpareKeys::Run X11SpareKeyOwner::plan(const SpareKeys::Typist& typist, std::span<const char32_t> characters,
                                      bool mayWait) {
  auto run = spares_.plan(typist, characters, mayWait);
  if (run.length == characters.size()) return run;
  spares_.reclaim(clock_.continuous(), [this](SpareKeys::Target target) { return keepsItsPresses(target); });
  return spares_.plan(typist, characters, mayWait);
}

// A window that will show it read its keys keeps them until it has; so does one whose process
// is stopped, which reads them when it goes on.
bool X11SpareKeyOwner::keepsItsPresses(SpareKeys::Target target) {
  if (target == 0) return false;
  const auto window = pingWindows_.find(target);
  if (window != pingWindows_.end() && window->second != 0) return true;
  return keymap_.processStopped(target);
}

bool X11SpareKeyOwner::remap(const std::vector<SpareKeys::Remap>& remaps) {
  if (connection_->isLost()) throw KeyEventPostingError::eventCreationFailed();
  bool asThought = true;
  std::vector<SpareKeys::Found> now;
  {
    const X11ServerGrab grab(*connection_);
    now = keymap_.read();
    for (const auto& remap : remaps) {
      const auto carried = spares_.carried(remap.keycode);
      const SpareKeys::Found* found = findKey(now, remap.keycode);
      asThought = asThought && carried && found && asBelieved(*found, *carried);
    }
    if (asThought) {
      keymap_.map(remaps);
      spares_.apply(remaps);
      record();
    }
  }
  if (!asThought) {
    spares_.found(now);
    ++keymapChanges_;
    synced();
    return false;
  }
  reannounceGroup();
  const bool refused = !connection_->sync().empty();
  settle();
  reader_->wake();
  if (refused || connection_->isLost()) throw KeyEventPostingError::eventCreationFailed();
  return true;
}

void X11SpareKeyOwner::pressed(std::uint8_t keycode, SpareKeys::Target target) {
  // A window already gone reads nothing. Without a focused window (0) the keys may reach any.
  if (target == 0 || pingWindows_.contains(target)) spares_.pressed(keycode, target, clock_.continuous());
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
  if (spares_.found(keymap_.read())) ++keymapChanges_;
  if (reader_) reader_->wake();
}

// Only where the keycode still carries what the owner put there: a key another program set
// since is kept, and is no spare any more.
void X11SpareKeyOwner::mapBack(const std::vector<std::uint8_t>& keycodes) {
  if (keycodes.empty() || connection_->isLost()) return;
  {
    const X11ServerGrab grab(*connection_);
    const auto now = keymap_.read();
    std::vector<std::uint8_t> ours;
    std::vector<SpareKeys::Found> changed;
    for (const auto keycode : keycodes) {
      const auto carried = spares_.carried(keycode);
      const SpareKeys::Found* found = findKey(now, keycode);
      if (!carried || !found) continue;
      if (*carried != SpareKeys::Characters{} && asBelieved(*found, *carried)) {
        ours.push_back(keycode);
      } else {
        changed.push_back(*found);
      }
    }
    keymap_.empty(ours);
    spares_.mappedBack(ours);
    if (spares_.found(changed)) ++keymapChanges_;
    record();
  }
  reannounceGroup();
  synced();
}

void X11SpareKeyOwner::record() {
  std::vector<SpareKeys::Remap> carried;
  for (const auto keycode : spares_.carrying()) carried.push_back({keycode, *spares_.carried(keycode)});
  keymap_.record(carried);
}

void X11SpareKeyOwner::reannounceGroup() {
  if (connection_->isLost()) return;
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
