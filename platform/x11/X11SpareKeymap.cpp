/*
 * Turns keycodes into carriers of two characters and back, and keeps a list of them in a property
 * of the root window. What map() writes passes through keysymFor() and what read() returns through
 * characterOf(), its inverse, so takeBackLeftovers() can compare a key's present characters with
 * the recorded ones. Entries are tagged with the id of a window the constructor makes, which lets
 * record() replace its own entries and leave other connections' alone. The public methods do
 * nothing on a lost connection; readRecord() and writeRecord() rely on their callers for that
 * check.
 */
#include "platform/x11/X11SpareKeymap.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace tovik::x11 {
namespace {

// A record entry: the recording connection's window, the keycode, its two characters.
constexpr std::size_t kEntry = 4;

// Latin-1 characters have keysyms of their own value; the rest the Unicode keysym range.
KeySym keysymFor(char32_t character) {
  if (character == 0) return NoSymbol;
  if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) return character;
  // For example U+00E9 stays 0xE9 above, while U+0416 becomes 0x01000416 here.
  return 0x01000000 | character;
}

// Keysyms outside both ranges, such as Return (0xFF0D), give 0. A 0 therefore does not mean that
// the key is free; read() decides that from NoSymbol alone.
char32_t characterOf(KeySym sym) {
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<char32_t>(sym);
  if ((sym & 0xFF000000) == 0x01000000) return static_cast<char32_t>(sym & 0x00FFFFFF);
  return 0;
}

// True frees the whole description with all its parts, so the component mask of 0 does not matter.
struct MapDeleter {
  void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};

}  // namespace

X11SpareKeymap::X11SpareKeymap(X11Connection& connection) : connection_(connection) {
  if (connection_.isLost()) return;
  Display* display = connection_.display();
  // Never shown: only its id is used, as the tag of this connection's entries.
  tag_ = XCreateSimpleWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, 0);
  recordAtom_ = XInternAtom(display, "_TOVIK_SPARE_KEYS", False);
  pidAtom_ = XInternAtom(display, "_NET_WM_PID", False);
}

std::vector<SpareKeys::Found> X11SpareKeymap::read() {
  if (connection_.isLost()) return {};
  std::unique_ptr<XkbDescRec, MapDeleter> xkb(XkbGetMap(connection_.display(), XkbKeySymsMask, XkbUseCoreKbd));
  if (!xkb) return {};
  std::vector<SpareKeys::Found> keymap;
  for (int kc = xkb->max_key_code; kc >= xkb->min_key_code; --kc) {
    const int count = XkbKeyNumSyms(xkb.get(), kc);
    const KeySym* syms = XkbKeySymsPtr(xkb.get(), kc);
    // A key with no symbols at all counts as empty too, since all_of holds for an empty range.
    // Symbols in any group or level make it taken, though only the first two levels of the first
    // group are reported as characters.
    const bool empty = std::all_of(syms, syms + count, [](KeySym s) { return s == NoSymbol; });
    const int width = XkbKeyNumGroups(xkb.get(), kc) > 0 ? XkbKeyGroupsWidth(xkb.get(), kc) : 0;
    keymap.push_back(SpareKeys::Found{static_cast<std::uint8_t>(kc), empty,
                                      {width > 0 ? characterOf(syms[0]) : 0, width > 1 ? characterOf(syms[1]) : 0}});
  }
  return keymap;
}

void X11SpareKeymap::map(const std::vector<SpareKeys::Remap>& remaps) {
  if (remaps.empty() || connection_.isLost()) return;
  Display* display = connection_.display();
  // The key types are fetched along with the symbols because the type change below works on both.
  std::unique_ptr<XkbDescRec, MapDeleter> xkb(
      XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
  if (!xkb) return;
  for (const auto& remap : remaps) {
    XkbMapChangesRec changes{};
    int types[XkbNumKbdGroups] = {XkbTwoLevelIndex};
    // Gives the key a single group of the two-level type and notes that in `changes`. A keycode
    // that fails here is skipped and the rest are still mapped.
    if (XkbChangeTypesOfKey(xkb.get(), remap.keycode, 1, XkbGroup1Mask, types, &changes) != Success) continue;
    // The resize may move the key's symbols within the map, so they are written through the
    // pointer it returns.
    KeySym* syms = XkbResizeKeySyms(xkb.get(), remap.keycode, 2);
    if (!syms) continue;
    syms[0] = keysymFor(remap.characters[0]);
    syms[1] = keysymFor(remap.characters[1]);
    // Added to the flags the type change has set, so that one XkbChangeMap sends both the type and
    // the symbols, the latter for this keycode alone.
    changes.changed |= XkbKeySymsMask;
    changes.first_key_sym = remap.keycode;
    changes.num_key_syms = 1;
    XkbChangeMap(display, xkb.get(), &changes);
  }
}

void X11SpareKeymap::empty(const std::vector<std::uint8_t>& keycodes) {
  if (connection_.isLost()) return;
  KeySym none[2] = {NoSymbol, NoSymbol};
  for (const auto keycode : keycodes) XChangeKeyboardMapping(connection_.display(), keycode, 2, none, 1);
}

std::vector<long> X11SpareKeymap::readRecord() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> entries;
  Display* display = connection_.display();
  // Xlib hands format 32 data over as an array of long, even where long has 64 bits, hence the
  // cast below.
  if (XGetWindowProperty(display, DefaultRootWindow(display), recordAtom_, 0, 1 << 16, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && data) {
    const long* values = reinterpret_cast<const long*>(data);
    // An incomplete entry at the end is dropped: of 10 values the first 8 are kept. Callers can
    // thus step by kEntry without checking bounds.
    entries.assign(values, values + (count - count % kEntry));
  }
  if (data) XFree(data);
  return entries;
}

void X11SpareKeymap::writeRecord(const std::vector<long>& entries) {
  Display* display = connection_.display();
  // With nothing to record the property is removed, and readRecord() then returns no entries.
  if (entries.empty()) {
    XDeleteProperty(display, DefaultRootWindow(display), recordAtom_);
    return;
  }
  XChangeProperty(display, DefaultRootWindow(display), recordAtom_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(entries.data()), static_cast<int>(entries.size()));
}

void X11SpareKeymap::record(const std::vector<SpareKeys::Remap>& carried) {
  if (connection_.isLost()) return;
  // The new list is the other connections' entries followed by `carried`. An empty `carried`
  // therefore just withdraws this connection's entries.
  std::vector<long> entries;
  const auto before = readRecord();
  for (std::size_t i = 0; i < before.size(); i += kEntry)
    if (static_cast<unsigned long>(before[i]) != tag_) entries.insert(entries.end(), &before[i], &before[i] + kEntry);
  for (const auto& spare : carried)
    entries.insert(entries.end(), {static_cast<long>(tag_), static_cast<long>(spare.keycode),
                                   static_cast<long>(spare.characters[0]), static_cast<long>(spare.characters[1])});
  writeRecord(entries);
}

void X11SpareKeymap::takeBackLeftovers() {
  if (connection_.isLost()) return;
  const auto entries = readRecord();
  if (entries.empty()) return;
  Display* display = connection_.display();
  // A recording connection is gone once its window is.
  std::set<unsigned long> gone;
  // A round trip on each side of the probes keeps the errors of asking for vanished windows apart
  // from those of other requests.
  connection_.sync();
  for (std::size_t i = 0; i < entries.size(); i += kEntry) {
    const auto tag = static_cast<unsigned long>(entries[i]);
    // Its own tag is never taken for gone, and a tag already found gone is not asked about again
    // for its other keycodes.
    if (tag == tag_ || gone.contains(tag)) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, tag, &attributes)) gone.insert(tag);
  }
  connection_.sync();
  const auto keymap = read();
  std::vector<long> kept;
  std::vector<std::uint8_t> back;
  for (std::size_t i = 0; i < entries.size(); i += kEntry) {
    if (!gone.contains(static_cast<unsigned long>(entries[i]))) {
      kept.insert(kept.end(), &entries[i], &entries[i] + kEntry);
      continue;
    }
    const auto now = std::find_if(keymap.begin(), keymap.end(),
                                  [&](const SpareKeys::Found& f) { return f.keycode == entries[i + 1]; });
    const SpareKeys::Characters recorded{static_cast<char32_t>(entries[i + 2]), static_cast<char32_t>(entries[i + 3])};
    // Both characters must match. If 97 and 98 were recorded and the key now carries 97 and 99, it
    // has been changed since and is left alone, yet its entry is still dropped.
    if (now != keymap.end() && !now->empty && now->characters == recorded) back.push_back(now->keycode);
  }
  // The keys are emptied before the record shrinks: if the connection ends in between, the entries
  // are still there for the next start.
  empty(back);
  writeRecord(kept);
}

bool X11SpareKeymap::processStopped(unsigned long window) {
  if (connection_.isLost() || window == 0) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(connection_.display(), window, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 1)
    pid = *reinterpret_cast<const long*>(data);
  if (data) XFree(data);
  connection_.takeErrors();  // a window gone meanwhile
  if (pid <= 0) return false;
  // /proc/<pid>/stat: "pid (name) state …"; the name may hold spaces and parentheses.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The last parenthesis ends the name, whatever the name holds: in "42 (my) app) T 1" it is at
  // index 11, and the state at 13.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  // T is a process stopped by a signal, t one stopped by a tracer.
  return state == 'T' || state == 't';
}

}  // namespace tovik::x11
