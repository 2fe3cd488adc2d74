#include "platform/x11/SpareKeys.h"

#include <algorithm>

namespace tovik::x11 {

SpareKeys::SpareKeys(std::vector<std::uint8_t> keycodes) {
  for (const auto keycode : keycodes) spares_.push_back(Spare{.keycode = keycode});
}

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
  return !spare.readers.empty() &&
         std::all_of(spare.readers.begin(), spare.readers.end(), [&](const Reader& r) { return r.target == target; });
}

SpareKeys::Run SpareKeys::plan(const Typist& typist, std::span<const char32_t> characters, bool mayWait) const {
  Run run;
  std::vector<char32_t> seen;         // the run's distinct characters
  std::vector<const Spare*> used;     // their spares
  std::size_t unproven = static_cast<std::size_t>(
      std::count_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return readBy(s, typist.target); }));
  auto isUsed = [&](const Spare& s) { return std::find(used.begin(), used.end(), &s) != used.end(); };
  std::size_t i = 0;
  for (; i < characters.size(); ++i) {
    const char32_t c = characters[i];
    if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    // A spare used in this run is either pressed for another character or remapped: neither
    // carries `c` for the run.
    const Spare* spare = nullptr;
    for (const auto& s : spares_) {
      if (s.character != c || isUsed(s)) continue;
      spare = &s;
      break;
    }
    bool waits = false;
    if (!spare) {
      const bool room = !typist.canProve || unproven < kProvingWorkingSet;
      const Spare* best = nullptr;
      bool bestWaits = false;
      for (const auto& s : spares_) {
        if (isUsed(s) || s.holds > 0) continue;
        const bool free = s.readers.empty();
        if (!(free && room) && !(typist.canProve && mayWait && readOnlyBy(s, typist.target))) continue;
        // Nobody's first, then pressed longest ago.
        if (!best || (bestWaits && free) || (bestWaits == !free && s.lastPress < best->lastPress)) {
          best = &s;
          bestWaits = !free;
        }
      }
      if (!best) break;
      spare = best;
      waits = bestWaits;
      run.remaps.push_back(Remap{spare->keycode, c});
    }
    if (!readBy(*spare, typist.target)) ++unproven;
    run.waitForTarget = run.waitForTarget || waits;
    run.keycodes.push_back(spare->keycode);
    used.push_back(spare);
    seen.push_back(c);
  }
  run.length = i;
  return run;
}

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
    if (Spare* spare = find(remap.keycode)) spare->character = remap.character;
}

std::optional<std::uint8_t> SpareKeys::keycodeOf(char32_t character) const {
  for (const auto& spare : spares_)
    if (spare.character == character && character != 0) return spare.keycode;
  return std::nullopt;
}

void SpareKeys::pressed(std::uint8_t keycode, Target target) {
  Spare* spare = find(keycode);
  if (!spare) return;
  spare->lastPress = ++presses_;
  for (auto& reader : spare->readers) {
    if (reader.target != target) continue;
    reader.press = presses_;
    return;
  }
  spare->readers.push_back(Reader{target, presses_});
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

std::vector<std::uint8_t> SpareKeys::idle() const {
  std::vector<std::uint8_t> out;
  for (const auto& spare : spares_)
    if (spare.character != 0 && spare.readers.empty() && spare.holds == 0) out.push_back(spare.keycode);
  return out;
}

std::vector<std::uint8_t> SpareKeys::carrying() const {
  std::vector<std::uint8_t> out;
  for (const auto& spare : spares_)
    if (spare.character != 0) out.push_back(spare.keycode);
  return out;
}

void SpareKeys::mappedBack(const std::vector<std::uint8_t>& keycodes) {
  for (const auto keycode : keycodes)
    if (Spare* spare = find(keycode)) spare->character = 0;
}

void SpareKeys::found(std::span<const Found> keymap) {
  for (const auto& now : keymap) {
    Spare* spare = find(now.keycode);
    if (!spare) {
      if (now.empty) spares_.push_back(Spare{.keycode = now.keycode});
      continue;
    }
    if (now.empty) {
      spare->character = 0;
    } else if (spare->character == 0 || now.character != spare->character) {
      std::erase_if(spares_, [&](const Spare& s) { return s.keycode == now.keycode; });
    }
  }
}

}  // namespace tovik::x11
