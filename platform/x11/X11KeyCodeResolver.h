#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>

struct _XDisplay;

namespace tovik::x11 {

// Which X keycode gives a character in the keyboard's current layout (XKB), read once from
// the server when made. The spare keycodes the program remaps while it types are no keys of the
// layout, whatever they carry now.
class X11KeyCodeResolver {
 public:
  struct Key {
    std::uint8_t xKeycode = 0;
    bool shift = false;  // the character is on the key's Shift level
    bool operator==(const Key&) const = default;
  };

  X11KeyCodeResolver(_XDisplay* display, std::span<const std::uint8_t> spares);

  // The key for a character in the current group, unshifted before shifted, lowest keycode
  // first; nothing when the current group has none.
  std::optional<Key> key(char32_t character) const;

  // The key giving "v" in the current group, else in the other groups (toolkits match
  // Control+V through a Latin group), else the V key of the evdev keymap.
  std::uint8_t pasteKeycode() const { return pasteKeycode_; }

  int currentGroup() const { return group_; }

 private:
  int group_ = 0;
  std::map<char32_t, Key> keys_;
  std::uint8_t pasteKeycode_ = 0;
};

}  // namespace tovik::x11
