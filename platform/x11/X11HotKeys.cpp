/*
 * Each shortcut becomes a set of passive key grabs on the root window, and each matching press is
 * posted to the executor as a shortcut id. Registration and removal send their requests from the
 * caller's thread, while a reader thread, started by the first registration that succeeds, takes
 * KeyPress events from the same connection. Both sides share the grab table under the mutex. On
 * destruction the reader is woken and joined before the grabs are released and the eventfd is
 * closed.
 */
#include "platform/x11/X11HotKeys.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "system/hotkey/X11KeyMap.h"

namespace tovik::x11 {

namespace {

// Caps Lock and Num Lock change the modifier state of every key event; a grab matches
// the state exactly, so each combination of the two locks needs its own grab.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kIgnoredLocks = LockMask | Mod2Mask;

}  // namespace

std::unique_ptr<X11HotKeys> X11HotKeys::create(Executor& mainExecutor) {
  auto connection = X11Connection::open();
  if (!connection) return nullptr;
  return std::unique_ptr<X11HotKeys>(new X11HotKeys(std::move(connection), mainExecutor));
}

X11HotKeys::X11HotKeys(std::unique_ptr<X11Connection> connection, Executor& executor)
    : connection_(std::move(connection)), executor_(executor) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

X11HotKeys::~X11HotKeys() {
  stopping_.store(true);
  if (reader_.joinable()) {
    const std::uint64_t one = 1;
    // The reader sleeps in poll without a timeout, so setting the flag alone would leave join
    // waiting until the next X event; the write makes the eventfd readable and ends the sleep.
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    reader_.join();
  }
  // The reader has been joined, so the table is read without the mutex.
  for (const auto& [id, grab] : grabs_) ungrab(grab);
  connection_->sync();
  ::close(wakeFd_);
}

// Bits outside the four tested ones are dropped. Control with Option gives ControlMask | Mod1Mask,
// 0x4 | 0x8 = 0xc.
unsigned X11HotKeys::xModifiers(std::uint32_t modifiers) {
  unsigned x = 0;
  if (modifiers & GlobalShortcut::kControl) x |= ControlMask;
  if (modifiers & GlobalShortcut::kOption) x |= Mod1Mask;
  if (modifiers & GlobalShortcut::kShift) x |= ShiftMask;
  if (modifiers & GlobalShortcut::kCommand) x |= Mod4Mask;
  return x;
}

bool X11HotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t id) {
  // A larger code would be cut to 16 bits by the cast below and could name a different key.
  if (connection_->isLost() || keyCode > 0xffff) return false;
  const auto xKeycode = X11KeyMap::xKeycodeFor(static_cast<std::uint16_t>(keyCode));
  if (!xKeycode) return false;
  Display* display = connection_->display();
  const Grab grab{*xKeycode, xModifiers(modifiers)};
  connection_->sync();  // errors of earlier requests are not this registration's
  for (unsigned locks : kLockVariants) {
    XGrabKey(display, grab.xKeycode, grab.xModifiers | locks, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
  }
  // XGrabKey returns before the server has answered, so a refused grab shows only as an error
  // collected by this round trip.
  if (!connection_->sync().empty() || connection_->isLost()) {
    // Some variants may be ours: undo them. Ungrabbing a variant another client holds
    // touches only our own grabs.
    ungrab(grab);
    connection_->sync();
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    grabs_[id] = grab;
  }
  if (!reader_.joinable()) reader_ = std::thread([this] { read(); });
  return true;
}

void X11HotKeys::unregisterHotKey(std::uint32_t id) {
  Grab grab{};
  {
    std::lock_guard lock(mutex_);
    const auto it = grabs_.find(id);
    if (it == grabs_.end()) return;
    // The grab is copied out so that the requests and the round trip below run without the mutex,
    // which the reader needs for each press.
    grab = it->second;
    grabs_.erase(it);
  }
  ungrab(grab);
  connection_->sync();
}

void X11HotKeys::ungrab(const Grab& grab) {
  Display* display = connection_->display();
  for (unsigned locks : kLockVariants) {
    XUngrabKey(display, grab.xKeycode, grab.xModifiers | locks, DefaultRootWindow(display));
  }
}

void X11HotKeys::read() {
  Display* display = connection_->display();
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!stopping_.load() && !connection_->isLost()) {
    // Events that Xlib has already read from the socket do not make poll return, so its queue is
    // emptied before sleeping.
    while (XPending(display) > 0 && !connection_->isLost()) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != KeyPress) continue;
      // The grabbed modifiers are stored without locks, so the locks are removed before comparing.
      // Control+Option with Num Lock on arrives as 0x1c, and clearing Mod2Mask (0x10) leaves 0xc,
      // which equals the stored mask.
      const unsigned state = event.xkey.state & ~kIgnoredLocks;
      std::uint32_t pressed = 0;
      {
        std::lock_guard lock(mutex_);
        for (const auto& [id, grab] : grabs_) {
          if (grab.xKeycode == event.xkey.keycode && grab.xModifiers == state) pressed = id;
        }
      }
      // Zero stands for no match, so a usable shortcut id must be non-zero. The task captures only
      // the id and does not depend on this object still existing.
      if (pressed) executor_.post([pressed] { GlobalShortcut::dispatchPress(pressed); });
    }
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
  }
}

}  // namespace tovik::x11
