#include "core/settings/Defaults.h"

namespace tovik {

std::optional<std::string> setAsideValue(Defaults& defaults, const std::string& key, Date now) {
  if (!defaults.contains(key)) return std::nullopt;
  std::optional<Defaults::Json> value = defaults.value(key);
  if (!value) return std::nullopt;
  const std::string base = key + ".corrupt-" + IsoDate::fileStamp(now);
  std::string copy = base;
  for (int attempt = 2; defaults.contains(copy); ++attempt) copy = base + "-" + std::to_string(attempt);
  defaults.set(copy, std::move(*value));
  return copy;
}

}  // namespace tovik
