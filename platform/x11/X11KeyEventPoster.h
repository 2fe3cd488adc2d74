#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/async/Clock.h"
#include "platform/x11/SpareKeys.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11FocusPing.h"
#include "platform/x11/X11KeyCodeResolver.h"
#include "system/insertion/KeyEventPosting.h"

namespace tovik::x11 {

// The key event poster on X: XTest on a connection of its own. XTest events carry no tag,
// so every event is registered in OwnKeyEvents just before it is sent.
//
// Typing presses one key per Unicode scalar: the character's own key (with Shift when on
// that level) when the current group has it, else a spare keycode remapped to the
// character's keysym (SpareKeys says which, and why a spare the target may not have read yet
// is never remapped). The target's catching up is proved by a round trip through its window
// (X11FocusPing), and only so: no pause proves it, since a client may lag any time. When the
// next characters need a spare the target has not shown it read (no answer within the bound,
// or a window that does not take part, as xterm), typing stops after the ones that need none
// (targetNotResponding, with the text never typed).
//
// The spares go back once the target has shown it read them: at the end of the typing, or,
// when it cannot show that then, in settle() on its answer or after kLateRestore since the
// last press. Destroyed before, the poster maps them back at once.
//
// Qt 5 applications drop the active layout group whenever the keymap changes and read the
// first group's keys until the group changes again; so after every remap and restore, when a
// group other than the first is locked, the poster locks the first group and then the active
// one again, which leaves the server's state as it was and tells every client the group.
class X11KeyEventPoster final : public KeyEventPosting {
 public:
  static constexpr double kRemapPause = 0.01;     // after a run's remaps, before its first press
  static constexpr double kCatchUpBound = 10.0;   // for the target's answer
  static constexpr double kCatchUpPoll = 0.005;
  // The longest the spares wait for a target that has not shown it read them, since the last
  // press or since settle() began: past it, a client still behind is lost anyway.
  static constexpr double kLateRestore = 30.0;
  static constexpr double kLatePoll = 0.1;  // the target's answer meanwhile
  static constexpr std::size_t kMaxSpares = 16;
  static constexpr std::size_t kMaxUnitsPerEvent = 20;

  // Throws KeyEventPostingError::eventSourceUnavailable without a display or XTEST.
  static std::unique_ptr<X11KeyEventPoster> create(Clock& clock, const char* displayName = nullptr,
                                                   double catchUpBound = kCatchUpBound);
  ~X11KeyEventPoster() override;

  void postPasteShortcut(PasteShortcut shortcut) override;
  Task<void> typeText(std::string text, double chunkDelay) override;
  Task<void> settle() override;

 private:
  X11KeyEventPoster(std::unique_ptr<X11Connection> connection, Clock& clock, double catchUpBound);
  static Task<void> type(X11KeyEventPoster* self, std::string text, double chunkDelay);
  // How many of `scalars` it typed: fewer when it stopped for want of a proof.
  static Task<std::size_t> typePiece(X11KeyEventPoster* self, const X11KeyCodeResolver& resolver,
                                     std::vector<char32_t> scalars);
  static Task<bool> caughtUp(X11KeyEventPoster* self, double bound, bool throughCancellation,
                             double poll = kCatchUpPoll);
  static Task<void> settleSpares(X11KeyEventPoster* self);
  void send(std::uint8_t xKeycode, bool press);
  void tap(std::uint8_t xKeycode, bool shift);
  void flush();
  void releaseHeldModifiers();
  SpareKeys& spares();
  std::vector<std::uint8_t> findSpares();
  void remap(const std::vector<SpareKeys::Remap>& remaps);
  void mapSparesBack();
  void reannounceGroup();

  std::unique_ptr<X11Connection> connection_;
  Clock& clock_;
  double catchUpBound_;
  std::optional<SpareKeys> spares_;  // found at the first need
  int originalWidth_ = 0;            // keysyms per keycode of the spares' original mapping
  std::unique_ptr<X11FocusPing> ping_;  // the target's round trip, when it takes part
  double lastSparePress_ = -1e9;        // continuous time
  bool silent_ = false;                 // the target let a bound pass without an answer
};

}  // namespace tovik::x11
