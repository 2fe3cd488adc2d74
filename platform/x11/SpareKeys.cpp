#include "platform/x11/SpareKeys.h"

#include <algorithm>

namespace tovik::x11 {

SpareKeys::SpareKeys(std::vector<std::uint8_t> keycodes) {
  for (const auto keycode : keycodes) spares_.push_back(Spare{keycode});
}

std::size_t SpareKeys::runLength(std::span<const char32_t> characters) const {
  std::vector<char32_t> distinct;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (std::find(distinct.begin(), distinct.end(), characters[i]) != distinct.end()) continue;
    if (distinct.size() == spares_.size()) return i;
    distinct.push_back(characters[i]);
  }
  return characters.size();
}

SpareKeys::Plan SpareKeys::plan(std::span<const char32_t> characters) const {
  auto inRun = [&](char32_t c) { return c != 0 && std::find(characters.begin(), characters.end(), c) != characters.end(); };
  // The spares free for the run, best first.
  std::vector<const Spare*> free;
  for (const auto& spare : spares_)
    if (!inRun(spare.character)) free.push_back(&spare);
  std::stable_sort(free.begin(), free.end(), [](const Spare* a, const Spare* b) {
    if (a->inFlight != b->inFlight) return !a->inFlight;
    return a->lastPress < b->lastPress;
  });
  Plan plan;
  auto next = free.begin();
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const char32_t c = characters[i];
    if (keycodeOf(c) || std::find(characters.begin(), characters.begin() + static_cast<std::ptrdiff_t>(i), c) !=
                            characters.begin() + static_cast<std::ptrdiff_t>(i))
      continue;
    if (next == free.end()) break;  // more distinct characters than spares: runLength() keeps runs within
    plan.waitForTarget = plan.waitForTarget || (*next)->inFlight;
    plan.remaps.push_back(Remap{(*next)->keycode, c});
    ++next;
  }
  return plan;
}

void SpareKeys::apply(const std::vector<Remap>& remaps) {
  for (const auto& remap : remaps)
    for (auto& spare : spares_)
      if (spare.keycode == remap.keycode) spare.character = remap.character;
}

std::optional<std::uint8_t> SpareKeys::keycodeOf(char32_t character) const {
  for (const auto& spare : spares_)
    if (spare.character == character && character != 0) return spare.keycode;
  return std::nullopt;
}

void SpareKeys::pressed(std::uint8_t keycode) {
  for (auto& spare : spares_) {
    if (spare.keycode != keycode) continue;
    spare.inFlight = true;
    spare.lastPress = ++presses_;
  }
}

bool SpareKeys::anyInFlight() const {
  return std::any_of(spares_.begin(), spares_.end(), [](const Spare& s) { return s.inFlight; });
}

void SpareKeys::targetCaughtUp() {
  for (auto& spare : spares_) spare.inFlight = false;
}

std::vector<std::uint8_t> SpareKeys::carrying() const {
  std::vector<std::uint8_t> out;
  for (const auto& spare : spares_)
    if (spare.character != 0) out.push_back(spare.keycode);
  return out;
}

void SpareKeys::mappedBack() {
  for (auto& spare : spares_) spare.character = 0;
}

}  // namespace tovik::x11
