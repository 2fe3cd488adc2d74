#pragma once

#include <mutex>

#include "core/settings/Defaults.h"

namespace tovik {

// A defaults domain kept in memory only: nothing it holds outlives the process. Where a
// domain must not touch the user's files but no file can be had, this stands in.
class MemoryDefaults final : public Defaults {
 public:
  std::optional<Json> value(const std::string& key) const override;
  void set(const std::string& key, Json value) override;
  void remove(const std::string& key) override;
  Snapshot persistentDomain() const override;
  bool contains(const std::string& key) const override;
  void registerFallbacks(const Snapshot& fallbacks) override;

 private:
  mutable std::mutex mutex_;
  Snapshot stored_;
  Snapshot fallbacks_;
};

}  // namespace tovik
