#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

#include "core/support/IsoDate.h"

namespace tovik {

// One user-defaults domain: a persistent map from key to JSON value, plus fallback values
// that answer for keys the domain does not hold and are never stored. Writes are durable
// when the call returns (or silently dropped when the storage fails; the in-memory value
// stays, as with any preferences store). Implementations are safe to call from any thread.
class Defaults {
 public:
  using Json = nlohmann::json;
  using Snapshot = std::map<std::string, Json>;

  virtual ~Defaults() = default;

  // The stored value, else the fallback, else absent.
  virtual std::optional<Json> value(const std::string& key) const = 0;
  virtual void set(const std::string& key, Json value) = 0;
  virtual void remove(const std::string& key) = 0;
  // The persistent domain only: fallbacks are not part of it.
  virtual Snapshot persistentDomain() const = 0;
  // Values answered for keys the domain does not hold; replaces earlier fallbacks of the
  // same keys.
  virtual void registerFallbacks(const Snapshot& fallbacks) = 0;

  // Whether the persistent domain holds the key.
  virtual bool contains(const std::string& key) const = 0;
};

// Copies the stored value of `key` to "<key>.corrupt-<UTC stamp>" (with "-2", "-3", … when
// that key is taken) in the same domain, never replacing an earlier copy, so that a record
// which no longer decodes survives the write that replaces it. Gives the copy's key, or absent
// when the domain does not hold `key`.
std::optional<std::string> setAsideValue(Defaults& defaults, const std::string& key, Date now);

}  // namespace tovik
