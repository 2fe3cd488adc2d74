#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/Clock.h"
#include "platform/x11/SpareKeys.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyCodeResolver.h"
#include "platform/x11/X11SpareKeyOwner.h"
#include "platform/x11/X11TargetWatch.h"
#include "system/insertion/KeyEventPosting.h"

namespace tovik::x11 {

// The key event poster on X: XTest on a connection of its own. XTest events carry no tag,
// so every event is registered in OwnKeyEvents just before it is sent.
//
// Typing presses one key per Unicode scalar: the character's own key (with Shift when on
// that level) when the current group has it, else a spare keycode of the display's
// X11SpareKeyOwner carrying the character on one of its two levels (Shift for the second;
// SpareKeys says which, and why a spare a window may still read is never remapped; a spare is
// never taken for a key of the layout). A window that can show it read the keys (a round trip
// through it) keeps a few spares and reuses them once it has; one that cannot (xterm) gets
// every spare free, which never change under it. Only a round trip proves catching up: no
// pause does, since a client may lag any time. Typing stops after the characters that need no
// more: targetNotResponding when the window let the bound pass without answering,
// typingCannotContinue when no spare is free for the next character; each stop carries the
// text never typed.
//
// After each press the poster asks the owner whether another program changed the keymap
// before the press was answered (a round trip): the keys that came after the change are typed
// again with the keymap as it is now, the layout's keys and the spares read again.
//
// At the end of a typing the poster waits (bounded) for the window to show it read the keys, so
// that the spares go back before it returns; past the bound they go back on the window's later
// answer (the owner hears it).
//
// The keys go to the window that has the focus when the typing starts, and to no other. XTest
// keys follow the focus, so each key is sent with the server grabbed from a check that the
// focus is still in that window: no other client can move the focus or destroy the window in
// between. The grab is released before the owner's round trip after the press, which it would
// block. When the check fails, typing stops (targetLost) before the key. Caps Lock is unlocked for the typing and locked again after it, however it ends.
class X11KeyEventPoster final : public KeyEventPosting {
 public:
  static constexpr double kRemapPause = 0.01;     // after a run's remaps, before its first press
  static constexpr double kCatchUpBound = 10.0;   // for the target's answer
  static constexpr double kCatchUpPoll = 0.005;
  static constexpr std::size_t kMaxUnitsPerEvent = 20;
  // Changes of the keymap by other programs that a piece of text types through before it stops.
  static constexpr int kMaxKeymapChanges = 8;

  // Throws KeyEventPostingError::eventSourceUnavailable without a display or XTEST. `spares`
  // owns the spare keycodes of the same display.
  static std::unique_ptr<X11KeyEventPoster> create(std::shared_ptr<X11SpareKeyOwner> spares, Clock& clock,
                                                   const char* displayName = nullptr,
                                                   double catchUpBound = kCatchUpBound);

  void postPasteShortcut(PasteShortcut shortcut) override;
  Task<void> typeText(std::string text, double chunkDelay) override;

 private:
  enum class Stop { none, notResponding, noSpareFree, targetLost };

  X11KeyEventPoster(std::unique_ptr<X11Connection> connection, std::shared_ptr<X11SpareKeyOwner> spares, Clock& clock,
                    double catchUpBound);
  static Task<void> type(X11KeyEventPoster* self, std::string text, double chunkDelay);
  // How many of `scalars` it typed: fewer when it stopped (stop_ says why).
  static Task<std::size_t> typePiece(X11KeyEventPoster* self, X11KeyCodeResolver& resolver,
                                     std::vector<char32_t> scalars);
  static Task<bool> caughtUp(X11KeyEventPoster* self, bool throughCancellation);
  const SpareKeys::Typist& typist();
  void send(std::uint8_t xKeycode, bool press);
  void tap(std::uint8_t xKeycode, bool shift);
  void flush();
  void releaseHeldModifiers();
  // Whether the focus is in the typing's window (a round trip; under a grab, it stays there).
  bool focusOnTarget();

  std::unique_ptr<X11Connection> connection_;
  std::shared_ptr<X11SpareKeyOwner> owner_;
  Clock& clock_;
  double catchUpBound_;
  X11TargetWatch focus_;                     // on connection_
  unsigned long target_ = 0;                 // the top-level window typed to (0: none had the focus)
  std::optional<SpareKeys::Typist> typist_;  // found at the first need of a spare
  bool silent_ = false;                      // the target let a bound pass without an answer
  std::optional<std::uint64_t> keymap_;      // the owner's count of keymap changes the keys were read at
  Stop stop_ = Stop::none;
};

}  // namespace tovik::x11
