/*
 * Strict readers that tell a missing key, a null and a wrong type apart through the kind of error
 * thrown.
 */
#include "core/telemetry/TelemetryCoding.h"

namespace tovik::TelemetryCoding {

using Json = nlohmann::json;

std::map<std::string, std::int64_t> requireCounts(const Json& object, const std::string& key) {
  auto it = object.find(key);
  if (it == object.end()) throw DecodingError(DecodingError::Kind::keyNotFound, key);
  if (it->is_null()) throw DecodingError(DecodingError::Kind::valueNotFound, key);
  if (!it->is_object()) throw DecodingError(DecodingError::Kind::typeMismatch, key);
  std::map<std::string, std::int64_t> counts;
  // Errors carry the outer key, not the entry's name: a bad count inside "errors" is reported as
  // "errors".
  for (const auto& [name, count] : it->items()) counts[name] = JsonCoding::integerValue(count, key);
  return counts;
}

std::optional<Date> optionalDate(const Json& object, const std::string& key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  // A malformed date is left to decodeDate and not turned into absent.
  return JsonCoding::decodeDate(*it, key);
}

}  // namespace tovik::TelemetryCoding
