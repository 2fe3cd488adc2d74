#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tovik::x11 {

// Every spare keycode of a display (a keycode without symbols) and what each is doing while
// text is typed: the character it carries, the windows that may still read a press of it, and
// the typings about to press it. Pure: X11SpareKeyOwner does the X side.
//
// A client turns a keycode into a character with the keymap it holds when it handles the
// press, and Xlib and GDK fetch a changed keymap only then: a client that lags behind reads a
// remap made after the press. So a spare that a window may still read is never remapped: not
// for a typing to another window, and not for one to that window before it has shown it read
// the presses (a round trip through it). A window that cannot show it (xterm) keeps its spares
// until it is gone. A spare's character may be pressed by any typing that needs it, since that
// changes nothing. Text is typed in runs: every character of a run that needs a spare gets one
// of its own, mapped before the run's first press and held by the typing until its last.
class SpareKeys {
 public:
  using Target = std::uint64_t;  // the window a typing's keys go to (its X id)
  struct Typist {
    Target target = 0;
    bool canProve = false;  // the window shows by a round trip that it read the keys before it
  };
  // The most spares a typist that can prove keeps unproven: past that it reuses its own once
  // its window has shown it read them, and leaves the others to windows that cannot show it.
  static constexpr std::size_t kProvingWorkingSet = 16;

  struct Remap {
    std::uint8_t keycode = 0;
    char32_t character = 0;
    bool operator==(const Remap&) const = default;
  };
  struct Run {
    std::size_t length = 0;               // how many of the characters ahead the run takes
    std::vector<Remap> remaps;            // to make before its first press
    std::vector<std::uint8_t> keycodes;   // every spare it presses, to hold meanwhile
    bool waitForTarget = false;           // a spare it remaps may still be read by the typist's window
  };
  // A keycode's mapping as the server has it now.
  struct Found {
    std::uint8_t keycode = 0;
    bool empty = false;       // no symbols
    char32_t character = 0;   // the character of its first symbol; 0 when that is none
  };

  explicit SpareKeys(std::vector<std::uint8_t> keycodes = {});

  std::size_t size() const { return spares_.size(); }
  bool isSpare(std::uint8_t keycode) const;
  std::vector<std::uint8_t> keycodes() const;

  // The next run of `characters` (the characters ahead that have no key of their own, in
  // order): as many as get a spare, each distinct one its own. A character already carried
  // keeps its spare. Another takes a spare nobody may read (while the typist keeps fewer than
  // kProvingWorkingSet unproven, if it can prove), else, when `mayWait`, one only its own
  // window may still read (after the round trip: waitForTarget); never a held one. Pressed
  // longest ago first. The run ends before the first character that gets none.
  Run plan(const Typist& typist, std::span<const char32_t> characters, bool mayWait) const;
  void hold(const std::vector<std::uint8_t>& keycodes);
  void release(const std::vector<std::uint8_t>& keycodes);
  void apply(const std::vector<Remap>& remaps);
  std::optional<std::uint8_t> keycodeOf(char32_t character) const;

  void pressed(std::uint8_t keycode, Target target);
  // Presses so far: a round trip sent now proves up to this one.
  std::uint64_t presses() const { return presses_; }
  bool inFlight(Target target) const;
  // `target` answered a round trip sent after press `upTo`: it has read that and every one before.
  void caughtUp(Target target, std::uint64_t upTo);
  // Its window is gone: nothing reads its presses any more.
  void gone(Target target);

  // The spares to map back now: carrying a character, read by no window, held by no typing.
  std::vector<std::uint8_t> idle() const;
  // Every spare carrying a character (at quit).
  std::vector<std::uint8_t> carrying() const;
  void mappedBack(const std::vector<std::uint8_t>& keycodes);

  // The keymap as read now: another program may have changed it (setxkbmap, xmodmap). A spare
  // someone else gave symbols stops being one, a spare found empty carries nothing any more,
  // and a keycode newly without symbols becomes a spare.
  void found(std::span<const Found> keymap);

 private:
  struct Reader {
    Target target = 0;
    std::uint64_t press = 0;  // its latest press of the spare
  };
  struct Spare {
    std::uint8_t keycode = 0;
    char32_t character = 0;  // 0: none (its own empty mapping)
    std::vector<Reader> readers = {};
    std::uint32_t holds = 0;
    std::uint64_t lastPress = 0;  // 0: never pressed
  };
  Spare* find(std::uint8_t keycode);
  static bool readBy(const Spare& spare, Target target);
  static bool readOnlyBy(const Spare& spare, Target target);

  std::vector<Spare> spares_;
  std::uint64_t presses_ = 0;
};

}  // namespace tovik::x11
