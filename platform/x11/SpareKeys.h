#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tovik::x11 {

// The spare keycodes (keycodes without symbols) that carry the characters the layout lacks
// while text is typed: which character each carries, and which may still be in flight.
//
// A client turns a keycode into a character with the keymap it holds when it handles the
// press, and Xlib and GDK fetch a changed keymap only then: a client that lags behind reads a
// remap made after the press. So a spare pressed since the target last caught up is never
// remapped; the typist proves the target has caught up (a round trip through it) before it
// remaps one. Text is typed in runs: every character of a run that needs a spare gets one of
// its own, mapped before the run's first press.
class SpareKeys {
 public:
  struct Remap {
    std::uint8_t keycode = 0;
    char32_t character = 0;
    bool operator==(const Remap&) const = default;
  };
  struct Plan {
    std::vector<Remap> remaps;    // to make before the run's first press
    bool waitForTarget = false;   // a spare to remap may still be in flight
  };

  explicit SpareKeys(std::vector<std::uint8_t> keycodes);

  std::size_t size() const { return spares_.size(); }

  // How many of `characters` (the characters on spares of the text ahead, in order) go into
  // one run: the longest beginning with no more distinct characters than there are spares.
  std::size_t runLength(std::span<const char32_t> characters) const;
  // The remaps for a run of `characters` (no more distinct ones than spares): each that no
  // spare carries goes on a spare that carries none of the run's, one not in flight first,
  // then the one pressed longest ago.
  Plan plan(std::span<const char32_t> characters) const;
  void apply(const std::vector<Remap>& remaps);

  std::optional<std::uint8_t> keycodeOf(char32_t character) const;
  void pressed(std::uint8_t keycode);
  bool anyInFlight() const;
  // A round trip through the target came back: it has read every press so far.
  void targetCaughtUp();

  // The spares carrying a character, to map back; mappedBack() when that is done.
  std::vector<std::uint8_t> carrying() const;
  void mappedBack();

 private:
  struct Spare {
    std::uint8_t keycode = 0;
    char32_t character = 0;  // 0: none (its own empty mapping)
    bool inFlight = false;
    std::uint64_t lastPress = 0;  // press counter; 0: never pressed
  };
  std::vector<Spare> spares_;
  std::uint64_t presses_ = 0;
};

}  // namespace tovik::x11
