/*
 * Keeps the books on spare keycodes: the two characters each can carry, the targets that may not
 * have read a press of it yet, and the holds on it. Planning picks spares for a run of characters
 * but changes no state; mappings, presses and holds take effect here only when recorded by their
 * own calls. Readers leave when their target has caught up, is gone or has been silent too long,
 * and a spare with no readers and no holds may be mapped back. A comparison with the real keymap
 * corrects the list.
 */
#include "platform/x11/SpareKeys.h"

#include <algorithm>
#include <map>

namespace tovik::x11 {

SpareKeys::SpareKeys(std::vector<std::uint8_t> keycodes) {
  for (const auto keycode : keycodes) spares_.push_back(Spare{.keycode = keycode});
}

// The pointer goes into the vector, so it is valid only until a spare is added or removed.
SpareKeys::Spare* SpareKeys::find(std::uint8_t keycode) {
  const auto it = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.keycode == keycode; });
  return it == spares_.end() ? nullptr : &*it;
}

bool SpareKeys::isSpare(std::uint8_t keycode) const {
  return std::any_of(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.keycode == keycode; });
}

std::vector<std::uint8_t> SpareKeys::keycodes() const {
  std::vector<std::uint8_t> out;
  for (const auto& spare : spares_) out.push_back(spare.keycode);
  return out;
}

bool SpareKeys::readBy(const Spare& spare, Target target) {
  return std::any_of(spare.readers.begin(), spare.readers.end(), [&](const Reader& r) { return r.target == target; });
}

bool SpareKeys::readOnlyBy(const Spare& spare, Target target) {
  // all_of is true for an empty list, so a spare without readers has to be ruled out first.
  return !spare.readers.empty() &&
         std::all_of(spare.readers.begin(), spare.readers.end(), [&](const Reader& r) { return r.target == target; });
}

// Covers as many leading characters as it finds spares for. For each new character it tries, in
// this order, a spare that carries it, the free second level of a spare this run remaps, the empty
// second level of a carrying spare, and last a spare remapped whole. With blank spares, "aba"
// takes one spare: a on the first level, b on the second, and the last a is already seen, so the
// length is 3.
SpareKeys::Run SpareKeys::plan(const Typist& typist, std::span<const char32_t> characters, bool mayWait) const {
  Run run;
  std::vector<char32_t> seen;          // the run's distinct characters
  std::vector<const Spare*> used;      // the spares it presses
  std::vector<const Spare*> remapped;  // the spares of run.remaps, in order
  // Counts the spares this target may still have to read, for the limit applied below.
  std::size_t unproven = static_cast<std::size_t>(
      std::count_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return readBy(s, typist.target); }));
  auto isUsed = [&](const Spare& s) { return std::find(used.begin(), used.end(), &s) != used.end(); };
  auto isRemapped = [&](const Spare& s) { return std::find(remapped.begin(), remapped.end(), &s) != remapped.end(); };
  std::size_t i = 0;
  for (; i < characters.size(); ++i) {
    const char32_t c = characters[i];
    if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    // Carried where the run changes nothing: pressed where it is, beside the other level's
    // character if the run presses that too.
    const Spare* spare = nullptr;
    for (const auto& s : spares_) {
      // A spare remapped by this run is passed over, because its stored characters are those from
      // before the run.
      if (isRemapped(s) || (s.characters[0] != c && s.characters[1] != c)) continue;
      spare = &s;
      break;
    }
    // The second level of a spare the run maps anyway.
    for (std::size_t r = 0; !spare && r < run.remaps.size(); ++r) {
      if (run.remaps[r].characters[1] != 0) continue;
      run.remaps[r].characters[1] = c;
      spare = remapped[r];
    }
    // The empty second level of a spare that carries a first: every press of it gives what it
    // gave, whoever may still read it.
    for (const auto& s : spares_) {
      if (spare) break;
      // A held spare keeps its mapping as it is, even where only an empty level would be filled.
      if (isRemapped(s) || s.holds > 0 || s.characters[0] == 0 || s.characters[1] != 0) continue;
      run.remaps.push_back(Remap{s.keycode, {s.characters[0], c}});
      remapped.push_back(&s);
      spare = &s;
    }
    bool waits = false;
    if (!spare) {
      // A target that can prove its reading takes no further unread spare for whole remapping once
      // kProvingWorkingSet of them await it; it must then reuse its own. Without proof there is no
      // such limit.
      const bool room = !typist.canProve || unproven < kProvingWorkingSet;
      const Spare* best = nullptr;
      bool bestWaits = false;
      for (const auto& s : spares_) {
        // A spare this run already presses cannot be remapped whole, as that would change what its
        // earlier press gives.
        if (isUsed(s) || s.holds > 0) continue;
        const bool free = s.readers.empty();
        // Either nobody reads the spare and there is room, or this target alone does, can prove it
        // and may be waited for. Another target's unread press rules the spare out.
        if (!(free && room) && !(typist.canProve && mayWait && readOnlyBy(s, typist.target))) continue;
        // Nobody's first, then pressed longest ago.
        if (!best || (bestWaits && free) || (bestWaits == !free && s.lastPress < best->lastPress)) {
          // Between a free spare last pressed at 7, a waiting one at 2 and a free one at 3, the
          // last is chosen: free beats waiting, and age decides only among equals.
          best = &s;
          bestWaits = !free;
        }
      }
      // The run ends before this character; the ones already placed stand, and the length tells
      // how far it got.
      if (!best) break;
      spare = best;
      waits = bestWaits;
      run.remaps.push_back(Remap{spare->keycode, {c, 0}});
      remapped.push_back(spare);
    }
    if (!isUsed(*spare)) {
      // A spare this target already reads is in the count from the start, so it is not added
      // twice.
      if (!readBy(*spare, typist.target)) ++unproven;
      run.keycodes.push_back(spare->keycode);
      used.push_back(spare);
    }
    // One reused spare is enough to make the whole run wait.
    run.waitForTarget = run.waitForTarget || waits;
    seen.push_back(c);
  }
  run.length = i;
  return run;
}

// Holds are counted, so overlapping ones on a key each need their own release. Unknown keycodes
// are ignored.
void SpareKeys::hold(const std::vector<std::uint8_t>& keycodes) {
  for (const auto keycode : keycodes)
    if (Spare* spare = find(keycode)) ++spare->holds;
}

void SpareKeys::release(const std::vector<std::uint8_t>& keycodes) {
  for (const auto keycode : keycodes)
    if (Spare* spare = find(keycode); spare && spare->holds > 0) --spare->holds;
}

void SpareKeys::apply(const std::vector<Remap>& remaps) {
  for (const auto& remap : remaps)
    if (Spare* spare = find(remap.keycode)) spare->characters = remap.characters;
}

std::optional<SpareKeys::Slot> SpareKeys::slotOf(char32_t character) const {
  // Zero marks an empty level, so looking for it would find a blank spare.
  if (character == 0) return std::nullopt;
  for (const auto& spare : spares_)
    for (int level = 0; level < 2; ++level)
      if (spare.characters[static_cast<std::size_t>(level)] == character) return Slot{spare.keycode, level};
  return std::nullopt;
}

std::optional<SpareKeys::Characters> SpareKeys::carried(std::uint8_t keycode) const {
  for (const auto& spare : spares_)
    if (spare.keycode == keycode) return spare.characters;
  return std::nullopt;
}

void SpareKeys::pressed(std::uint8_t keycode, Target target, double now) {
  Spare* spare = find(keycode);
  if (!spare) return;
  // The number comes from one counter for all spares, so it gives the order of presses across
  // them.
  spare->lastPress = ++presses_;
  for (auto& reader : spare->readers) {
    if (reader.target != target) continue;
    // A target has one reader entry per spare, moved on to its latest press.
    reader.press = presses_;
    reader.at = now;
    return;
  }
  spare->readers.push_back(Reader{target, presses_, now});
}

bool SpareKeys::inFlight(Target target) const {
  return std::any_of(spares_.begin(), spares_.end(), [&](const Spare& s) { return readBy(s, target); });
}

void SpareKeys::caughtUp(Target target, std::uint64_t upTo) {
  for (auto& spare : spares_)
    std::erase_if(spare.readers, [&](const Reader& r) { return r.target == target && r.press <= upTo; });
}

void SpareKeys::gone(Target target) {
  for (auto& spare : spares_) std::erase_if(spare.readers, [&](const Reader& r) { return r.target == target; });
}

// Drops readers whose last press is at least kUnreadHold old, unless keeps vouches for their
// target. It is asked only about targets with such an old press.
void SpareKeys::reclaim(double now, const std::function<bool(Target)>& keeps) {
  std::map<Target, bool> kept;  // asked once a window
  auto keptBy = [&](Target target) {
    const auto it = kept.find(target);
    return it != kept.end() ? it->second : (kept[target] = keeps(target));
  };
  for (auto& spare : spares_)
    std::erase_if(spare.readers, [&](const Reader& r) { return r.at + kUnreadHold <= now && !keptBy(r.target); });
}

std::vector<std::uint8_t> SpareKeys::idle() const {
  std::vector<std::uint8_t> out;
  for (const auto& spare : spares_)
    if (spare.carries() && spare.readers.empty() && spare.holds == 0) out.push_back(spare.keycode);
  return out;
}

std::vector<std::uint8_t> SpareKeys::carrying() const {
  std::vector<std::uint8_t> out;
  for (const auto& spare : spares_)
    if (spare.carries()) out.push_back(spare.keycode);
  return out;
}

// Only the characters are cleared; readers and holds stay as they are.
void SpareKeys::mappedBack(const std::vector<std::uint8_t>& keycodes) {
  for (const auto keycode : keycodes)
    if (Spare* spare = find(keycode)) spare->characters = {};
}

// Brings the list in line with the keymap as found. True means that a carried mapping was lost or
// a spare dropped; a newly added blank key does not count.
bool SpareKeys::found(std::span<const Found> keymap) {
  bool changed = false;
  for (const auto& now : keymap) {
    Spare* spare = find(now.keycode);
    if (!spare) {
      if (now.empty) spares_.push_back(Spare{.keycode = now.keycode});
      continue;
    }
    if (now.empty) {
      changed = changed || spare->carries();
      spare->characters = {};
      // The key gives nothing any more, so there is no mapping left to keep for its readers.
      spare->readers.clear();
    } else if (!spare->carries() || now.characters != spare->characters) {
      // The key holds something other than what was recorded, so it is no longer a spare. The
      // erase invalidates the pointer found above, which must not be used after it.
      std::erase_if(spares_, [&](const Spare& s) { return s.keycode == now.keycode; });
      changed = true;
    }
  }
  return changed;
}

}  // namespace tovik::x11
