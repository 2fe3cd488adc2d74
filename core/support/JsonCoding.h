#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/Error.h"
#include "core/support/IsoDate.h"
#include "core/support/Uuid.h"

namespace tovik {

// Why a stored document could not be turned back into its value. The case names the kind of
// failure; the description names the key.
class DecodingError : public Error {
 public:
  enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
  DecodingError(Kind kind, const std::string& key, const std::string& detail = {});
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Thrown when a value cannot be written as JSON (text that is not UTF-8).
class EncodingError : public Error {
 public:
  explicit EncodingError(const std::string& detail);
};

// Strict readers of one key of a JSON object, shared by every stored document. A required key
// that is missing or null throws keyNotFound or valueNotFound; a value of the wrong JSON type
// throws typeMismatch, also for optional keys; an optional key that is missing or null gives
// absent.
namespace JsonCoding {

using Json = nlohmann::json;

const Json& requireObject(const Json& value, std::string_view what);
std::string requireString(const Json& object, const std::string& key);
std::optional<std::string> optionalString(const Json& object, const std::string& key);
std::optional<double> optionalNumber(const Json& object, const std::string& key);
std::optional<bool> optionalBool(const Json& object, const std::string& key);
Uuid requireUuid(const Json& object, const std::string& key);
double requireNumber(const Json& object, const std::string& key);
std::int64_t requireInteger(const Json& object, const std::string& key);
// A whole number that fits in 64 bits, written as an integer or as a number without a
// fraction ("3.0"); anything else is typeMismatch under `key`.
std::int64_t integerValue(const Json& value, const std::string& key);
Date requireDate(const Json& object, const std::string& key);

// Dates are written in the one date form (IsoDate) and read back with or without the fraction;
// any other text fails with dataCorrupted, "bad date " followed by the text.
Json encodeDate(Date date);
Date decodeDate(const Json& value, const std::string& key);

}  // namespace JsonCoding
}  // namespace tovik
