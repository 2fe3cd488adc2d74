#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/async/Clock.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyCodeResolver.h"
#include "system/insertion/KeyEventPosting.h"

namespace tovik::x11 {

// The key event poster on X: XTest on a connection of its own. XTest events carry no tag,
// so every event is registered in OwnKeyEvents just before it is sent.
//
// Typing presses one key per Unicode scalar: the character's own key (with Shift when on
// that level) when the current group has it, else a spare keycode (one without symbols)
// remapped to the character's keysym. A client translates a keycode with the keymap it
// fetches when it handles the mapping change, which may already hold later remaps; so the
// spares rotate (least recently pressed first), a spare is remapped only a while after its
// last press (a busy client lags), and each remap is followed by a pause. The spares are mapped
// back on every way out, after a settle time for the target to read the last events.
//
// Qt 5 applications drop the active layout group whenever the keymap changes and read the
// first group's keys until the group changes again; so after every remap and restore, when a
// group other than the first is locked, the poster locks the first group and then the active
// one again, which leaves the server's state as it was and tells every client the group.
class X11KeyEventPoster final : public KeyEventPosting {
 public:
  static constexpr double kRemapPause = 0.01;        // after each remap, before the press
  static constexpr double kSpareReuseGap = 0.3;      // since the spare's last press
  static constexpr double kRestoreSettle = 0.5;      // before mapping the spares back
  static constexpr std::size_t kMaxSpares = 8;
  static constexpr std::size_t kMaxUnitsPerEvent = 20;

  // Throws KeyEventPostingError::eventSourceUnavailable without a display or XTEST.
  static std::unique_ptr<X11KeyEventPoster> create(Clock& clock, const char* displayName = nullptr);
  ~X11KeyEventPoster() override;

  void postPasteShortcut(PasteShortcut shortcut) override;
  Task<void> typeText(std::string text, double chunkDelay) override;

 private:
  struct Spare {
    std::uint8_t xKeycode;
    std::uint32_t keysym = 0;  // mapped now; 0: its original (no symbols)
    double lastPress = -1e9;
  };
  X11KeyEventPoster(std::unique_ptr<X11Connection> connection, Clock& clock);
  static Task<void> type(X11KeyEventPoster* self, std::string text, double chunkDelay);
  static Task<void> typeScalar(X11KeyEventPoster* self, char32_t scalar);
  void send(std::uint8_t xKeycode, bool press);
  void tap(std::uint8_t xKeycode, bool shift);
  void flush();
  void releaseHeldModifiers();
  std::vector<std::uint8_t> findSpares();
  void mapSparesBack();
  void reannounceGroup();

  std::unique_ptr<X11Connection> connection_;
  Clock& clock_;
  std::vector<Spare> spares_;  // found at the first need
  bool sparesLooked_ = false;
  int originalWidth_ = 0;  // keysyms per keycode of the spares' original mapping
};

}  // namespace tovik::x11
