#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/error/Error.h"
#include "core/support/IsoDate.h"

namespace tovik {

// One user-defaults domain: a persistent map from key to JSON value, plus fallback values
// that answer for keys the domain does not hold and are never stored. Writes are durable
// when the call returns; when the storage fails, the in-memory value stays (as with any
// preferences store) and saveFailure() says why. Implementations are safe to call from any
// thread.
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

  // Whether the stored domain is known, after trying once more to read storage that could not
  // be read (which writes nothing). While it is not, the domain answers with this run's values
  // only: a record under a key may be stored but unseen.
  virtual bool refresh() { return true; }

  // Sets the given members of the JSON object under `key` and keeps its other members, also
  // those of a stored object this run has not been able to read yet: they are applied to it
  // once it reads. A value under `key` that is not an object gives way to the members alone.
  virtual void setMembers(const std::string& key, const Json& members);

  // Why the last write of the domain did not reach its storage; absent once one did.
  virtual std::optional<Error> saveFailure() const { return std::nullopt; }

  // The folder that keeps the domain's storage, to name to the user when writes fail; empty
  // for a domain kept nowhere the user could look.
  virtual std::string folder() const { return {}; }
};

// "<key>.<label>-<UTC stamp>", with "-2", "-3", … while `taken` says the name is in use: the
// key of a copy kept beside a value that is about to be replaced.
std::string asideKey(const std::string& key, const std::string& label, Date now,
                     const std::function<bool(const std::string&)>& taken);

// The object `base` (an empty one when it is no object) with the members of `members` set.
Defaults::Json withMembers(const Defaults::Json& base, const Defaults::Json& members);

// Copies the stored value of `key` to "<key>.<label>-<UTC stamp>" (with "-2", "-3", … when
// that key is taken) in the same domain, never replacing an earlier copy, so that a record
// which no longer decodes ("corrupt"), or one the writer never saw ("replaced"), survives the
// write that replaces it. Gives the copy's key, or absent when the domain does not hold `key`.
std::optional<std::string> setAsideValue(Defaults& defaults, const std::string& key, Date now,
                                         const std::string& label = "corrupt");

}  // namespace tovik
