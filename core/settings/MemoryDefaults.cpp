/*
 * Keeps stored values and fallbacks in two separate maps behind one mutex, which each method holds
 * for its whole run, so results leave as copies and not as references into the maps.
 */
#include "core/settings/MemoryDefaults.h"

namespace tovik {

std::optional<Defaults::Json> MemoryDefaults::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  // A stored null counts as held and hides the fallback.
  if (auto it = stored_.find(key); it != stored_.end()) return it->second;
  if (auto it = fallbacks_.find(key); it != fallbacks_.end()) return it->second;
  return std::nullopt;
}

void MemoryDefaults::set(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  stored_[key] = std::move(value);
}

void MemoryDefaults::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  stored_.erase(key);
}

Defaults::Snapshot MemoryDefaults::persistentDomain() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

bool MemoryDefaults::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return stored_.count(key) != 0;
}

void MemoryDefaults::registerFallbacks(const Snapshot& fallbacks) {
  std::lock_guard lock(mutex_);
  // Merges key by key; fallbacks registered earlier under other keys stay.
  for (const auto& [key, value] : fallbacks) fallbacks_[key] = value;
}

}  // namespace tovik
