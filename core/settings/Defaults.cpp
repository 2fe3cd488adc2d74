/*
 * Works on values through the domain's own virtual calls: setMembers merges into the stored object
 * and writes it back whole, while setAsideValue stores a copy under a free name found by asideKey.
 */
#include "core/settings/Defaults.h"

namespace tovik {

void Defaults::setMembers(const std::string& key, const Json& members) {
  // value() can answer with a fallback, so contains() is asked first; otherwise a fallback's
  // members would end up stored.
  std::optional<Json> current = contains(key) ? value(key) : std::nullopt;
  set(key, withMembers(current.value_or(Json::object()), members));
}

std::string asideKey(const std::string& key, const std::string& label, Date now,
                     const std::function<bool(const std::string&)>& taken) {
  const std::string base = key + "." + label + "-" + IsoDate::fileStamp(now);
  std::string copy = base;
  // With base and base-2 both taken, the result is base-3.
  for (int attempt = 2; taken(copy); ++attempt) copy = base + "-" + std::to_string(attempt);
  return copy;
}

Defaults::Json withMembers(const Defaults::Json& base, const Defaults::Json& members) {
  Defaults::Json merged = base.is_object() ? base : Defaults::Json::object();
  if (members.is_object()) {
    // The merge is shallow: a member that is itself an object replaces the old one whole, and a
    // null is set like any other value.
    for (const auto& [name, value] : members.items()) merged[name] = value;
  }
  return merged;
}

std::optional<std::string> setAsideValue(Defaults& defaults, const std::string& key, Date now,
                                         const std::string& label) {
  if (!defaults.contains(key)) return std::nullopt;
  std::optional<Defaults::Json> value = defaults.value(key);
  if (!value) return std::nullopt;
  std::string copy = asideKey(key, label, now, [&](const std::string& name) { return defaults.contains(name); });
  defaults.set(copy, std::move(*value));
  return copy;
}

}  // namespace tovik
