/*
 * Builds a table from characters to the keys that type them, out of one reading of the server's
 * keyboard map. The constructor does all the work: it takes the current group, looks for the paste
 * key across the groups, then fills the table from the current group alone. Lookups afterwards
 * touch only the table, so a later keymap change needs a new resolver.
 */
#include "platform/x11/X11KeyCodeResolver.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

#include "system/hotkey/KeyCodes.h"
#include "system/hotkey/X11KeyMap.h"

namespace tovik::x11 {
namespace {

struct MapDeleter {
  void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};

// Keys may have fewer groups than the keyboard, or no levels in a group; those give NoSymbol, so
// the entry is not read out of range.
KeySym levelZero(XkbDescPtr xkb, int keycode, int group) {
  if (group >= XkbKeyNumGroups(xkb, keycode) || XkbKeyGroupWidth(xkb, keycode, group) < 1) return NoSymbol;
  return XkbKeySymEntry(xkb, keycode, 0, group);
}

}  // namespace

X11KeyCodeResolver::X11KeyCodeResolver(_XDisplay* display, std::span<const std::uint8_t> spares) {
  auto isSpare = [&](int kc) { return std::find(spares.begin(), spares.end(), kc) != spares.end(); };
  // This fallback stands when the map cannot be read or no group has a key for "v".
  pasteKeycode_ = X11KeyMap::xKeycodeFor(KeyCode::v).value_or(55);
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) group_ = state.group;
  std::unique_ptr<XkbDescRec, MapDeleter> xkb(XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd));
  if (!xkb) return;

  const int groups = XkbNumKbdGroups;
  bool pasteFound = false;
  for (int pass = 0; pass < groups && !pasteFound; ++pass) {
    // The current group comes first, then the others in ascending order without repeating it. With
    // group_ 2 and four groups the passes visit 2, 0, 1, 3.
    const int group = pass == 0 ? group_ : (pass <= group_ ? pass - 1 : pass);
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code && !pasteFound; ++kc) {
      if (!isSpare(kc) && levelZero(xkb.get(), kc, group) == XK_v) {
        pasteKeycode_ = static_cast<std::uint8_t>(kc);
        pasteFound = true;
      }
    }
  }

  // What each key gives with and without Shift in the current group, as the server's key
  // types say; unshifted keys win.
  for (const bool shift : {false, true}) {
    const unsigned mods = XkbBuildCoreState(shift ? ShiftMask : 0, group_);
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
      if (isSpare(kc)) continue;
      unsigned consumed = 0;
      KeySym sym = NoSymbol;
      if (!XkbTranslateKeyCode(xkb.get(), static_cast<::KeyCode>(kc), mods, &consumed, &sym) || sym == NoSymbol) continue;
      const std::uint32_t character = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
      // Keysyms that have no character, such as Shift_L, convert to 0 and are dropped here as
      // well.
      if (character < 0x20 || character == 0x7F) continue;  // not text (Return, Tab, BackSpace …)
      // An existing entry is kept, so the order of the loops sets the preference. Space, given by
      // the same key with and without Shift, stays unshifted.
      keys_.try_emplace(static_cast<char32_t>(character), Key{static_cast<std::uint8_t>(kc), shift});
    }
  }
}

std::optional<X11KeyCodeResolver::Key> X11KeyCodeResolver::key(char32_t character) const {
  const auto it = keys_.find(character);
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tovik::x11
