/*
 * Keeps settings in two public maps that a test can seed or inspect directly: value() looks in
 * `stored` first, then in `fallbacks`, while set() and remove() change `stored` alone.
 */
#pragma once

#include "core/settings/Defaults.h"

namespace tovik::testing {

// A defaults domain in memory that counts its writes.
class MemoryDefaults final : public Defaults {
 public:
  std::optional<Json> value(const std::string& key) const override {
    if (auto it = stored.find(key); it != stored.end()) return it->second;
    if (auto it = fallbacks.find(key); it != fallbacks.end()) return it->second;
    return std::nullopt;
  }
  void set(const std::string& key, Json value) override {
    stored[key] = std::move(value);
    ++writes;
  }
  // Counts as a write even if the key was absent; a registered fallback shows through value()
  // again.
  void remove(const std::string& key) override {
    stored.erase(key);
    ++writes;
  }
  Snapshot persistentDomain() const override { return stored; }
  // False for a key that has only a fallback.
  bool contains(const std::string& key) const override { return stored.count(key) != 0; }
  void registerFallbacks(const Snapshot& values) override {
    for (const auto& [key, value] : values) fallbacks[key] = value;
  }

  Snapshot stored;
  Snapshot fallbacks;
  int writes = 0;
};

}  // namespace tovik::testing
