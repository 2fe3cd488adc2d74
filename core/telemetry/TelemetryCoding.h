#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/support/IsoDate.h"
#include "core/support/JsonCoding.h"

// Strict readers shared by the usage-statistics records, beside those of JsonCoding.
namespace tovik::TelemetryCoding {

// An object of text keys and 64-bit integers (error counts, extra languages).
std::map<std::string, std::int64_t> requireCounts(const nlohmann::json& object, const std::string& key);
// A missing or null key gives absent; anything else must be a stored date.
std::optional<Date> optionalDate(const nlohmann::json& object, const std::string& key);

// An array whose every element must read as a T.
template <class T>
std::vector<T> requireList(const nlohmann::json& object, const std::string& key) {
  auto it = object.find(key);
  if (it == object.end()) throw DecodingError(DecodingError::Kind::keyNotFound, key);
  if (!it->is_array()) throw DecodingError(DecodingError::Kind::typeMismatch, key);
  return it->get<std::vector<T>>();
}

}  // namespace tovik::TelemetryCoding
