#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tovik::x11 {

// Every spare keycode of a display (a keycode without symbols) and what each is doing while
// text is typed: the two characters it carries (levels one and two of a two-level key, the
// second pressed with Shift), the windows that may still read a press of it, and the typings
// about to press it. Pure: X11SpareKeyOwner does the X side.
//
// A client turns a keycode into a character with the keymap it holds when it handles the
// press, and Xlib and GDK fetch a changed keymap only then: a client that lags behind reads a
// remap made after the press. So a spare that a window may still read is never remapped (but
// for a character put on its empty second level, which changes no press): not for a typing to
// another window, and not for one to that window before it has shown it read the presses (a
// round trip through it). A window that cannot show it (xterm) keeps its spares
// while it may still read them: until it is gone, or, once another typing needs them, until its
// last press of them is a minute old (unless its process is stopped). A spare's characters may
// be pressed by any typing that needs them, since that changes nothing. Text is typed in runs:
// every character of a run that needs a spare gets a level of its own, mapped before the run's
// first press and held by the typing until its last.
class SpareKeys {
 public:
  using Target = std::uint64_t;  // the window a typing's keys go to (its X id); 0: none known
  struct Typist {
    Target target = 0;
    bool canProve = false;  // the window shows by a round trip that it read the keys before it
  };
  // The most spares a typist that can prove keeps unproven: past that it reuses its own once
  // its window has shown it read them, and leaves the others to windows that cannot show it.
  static constexpr std::size_t kProvingWorkingSet = 16;
  // How long a press read by no window that can show it keeps its spare from another typing.
  static constexpr double kUnreadHold = 60.0;

  using Characters = std::array<char32_t, 2>;  // levels one and two; 0: none
  struct Remap {
    std::uint8_t keycode = 0;
    Characters characters = {};
    bool operator==(const Remap&) const = default;
  };
  // Where a character is: its spare and level (0 or 1).
  struct Slot {
    std::uint8_t keycode = 0;
    int level = 0;
    bool operator==(const Slot&) const = default;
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
    bool empty = false;        // no symbols
    Characters characters{};   // the characters of its first group's two levels; 0 where none
  };

  explicit SpareKeys(std::vector<std::uint8_t> keycodes = {});

  std::size_t size() const { return spares_.size(); }
  bool isSpare(std::uint8_t keycode) const;
  std::vector<std::uint8_t> keycodes() const;

  // The next run of `characters` (the characters ahead that have no key of their own, in
  // order): as many as get a level of a spare, each distinct one its own. A character already
  // carried keeps its level. Another goes on the second level of a spare the run remaps, else
  // on the empty second level of a spare carrying a first (its presses give what they gave,
  // so any window may still read them), else takes a spare nobody may read (while the typist keeps fewer than kProvingWorkingSet
  // unproven, if it can prove), else, when `mayWait`, one only its own window may still read
  // (after the round trip: waitForTarget); never a held one. Pressed longest ago first. The run
  // ends before the first character that gets none.
  Run plan(const Typist& typist, std::span<const char32_t> characters, bool mayWait) const;
  void hold(const std::vector<std::uint8_t>& keycodes);
  void release(const std::vector<std::uint8_t>& keycodes);
  void apply(const std::vector<Remap>& remaps);
  std::optional<Slot> slotOf(char32_t character) const;
  // What a spare carries; nothing for a keycode that is no spare.
  std::optional<Characters> carried(std::uint8_t keycode) const;

  // A press at `now` (seconds).
  void pressed(std::uint8_t keycode, Target target, double now = 0);
  // Presses so far: a round trip sent now proves up to this one.
  std::uint64_t presses() const { return presses_; }
  bool inFlight(Target target) const;
  // `target` answered a round trip sent after press `upTo`: it has read that and every one before.
  void caughtUp(Target target, std::uint64_t upTo);
  // Its window is gone: nothing reads its presses any more.
  void gone(Target target);
  // Another typing needs spares: the presses kUnreadHold old are taken back, except those of the
  // windows `keeps` names (one that will show it read them, or whose process is stopped).
  void reclaim(double now, const std::function<bool(Target)>& keeps);

  // The spares to map back now: carrying a character, read by no window, held by no typing.
  std::vector<std::uint8_t> idle() const;
  // Every spare carrying a character (at quit).
  std::vector<std::uint8_t> carrying() const;
  void mappedBack(const std::vector<std::uint8_t>& keycodes);

  // The keymap as read now: another program may have changed it (setxkbmap, xmodmap). A spare
  // someone else gave symbols stops being one; a spare found empty carries nothing any more,
  // and no window can read a wrong character off it: it is free again; a keycode newly without
  // symbols becomes a spare. Whether it differs from what the spares were thought to carry.
  bool found(std::span<const Found> keymap);

 private:
  struct Reader {
    Target target = 0;
    std::uint64_t press = 0;  // its latest press of the spare
    double at = 0;            // and when
  };
  struct Spare {
    std::uint8_t keycode = 0;
    Characters characters = {};  // {0, 0}: none (its own empty mapping)
    std::vector<Reader> readers = {};
    std::uint32_t holds = 0;
    std::uint64_t lastPress = 0;  // 0: never pressed
    bool carries() const { return characters[0] != 0 || characters[1] != 0; }
  };
  Spare* find(std::uint8_t keycode);
  static bool readBy(const Spare& spare, Target target);
  static bool readOnlyBy(const Spare& spare, Target target);

  std::vector<Spare> spares_;
  std::uint64_t presses_ = 0;
};

}  // namespace tovik::x11
