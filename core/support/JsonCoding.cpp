/*
 * Reads single keys of a parsed JSON object as typed values and reports what does not fit as a
 * DecodingError that names the key. The required readers go through required and the optional ones
 * through present, so a missing key and a null are told apart in one place. requireInteger and
 * requireDate hand the value they find to integerValue and decodeDate, which can also be given a
 * bare value. Nothing is kept between calls, and requireObject gives back a reference to the
 * caller's own JSON, which must outlive it.
 */
#include "core/support/JsonCoding.h"

#include <cmath>
#include <cstdint>

namespace tovik {
namespace {

const char* kindName(DecodingError::Kind kind) {
  switch (kind) {
    case DecodingError::Kind::keyNotFound: return "keyNotFound";
    case DecodingError::Kind::valueNotFound: return "valueNotFound";
    case DecodingError::Kind::typeMismatch: return "typeMismatch";
    case DecodingError::Kind::dataCorrupted: return "dataCorrupted";
  }
  // Reached only by a value outside the enum, since each named kind returns above.
  return "dataCorrupted";
}

std::string describe(DecodingError::Kind kind, const std::string& key, const std::string& detail) {
  std::string text;
  switch (kind) {
    case DecodingError::Kind::keyNotFound: text = "В данных нет ключа «" + key + "»."; break;
    case DecodingError::Kind::valueNotFound: text = "У ключа «" + key + "» нет значения."; break;
    case DecodingError::Kind::typeMismatch: text = "Значение ключа «" + key + "» другого типа."; break;
    case DecodingError::Kind::dataCorrupted: text = "Данные ключа «" + key + "» повреждены."; break;
  }
  // The detail follows the sentence after a space: key "id" with text that is no UUID gives
  // "Данные ключа «id» повреждены. Это не UUID."
  if (!detail.empty()) text += " " + detail;
  return text;
}

}  // namespace

DecodingError::DecodingError(Kind kind, const std::string& key, const std::string& detail)
    : Error("DecodingError", kindName(kind), describe(kind, key, detail)), kind_(kind) {}

EncodingError::EncodingError(const std::string& detail)
    : Error("EncodingError", "invalidValue", "Не удалось записать данные в JSON: " + detail) {}

namespace JsonCoding {
namespace {

// The value under `key`, or nullptr when the key is missing or null.
const Json* present(const Json& object, const std::string& key, bool& missingKey) {
  // find gives end() on anything that is not an object, so such a value looks like a missing key;
  // requireObject, called first, reports it as typeMismatch instead.
  auto it = object.find(key);
  missingKey = it == object.end();
  if (missingKey || it->is_null()) return nullptr;
  return &*it;
}

const Json& required(const Json& object, const std::string& key) {
  bool missingKey = false;
  const Json* value = present(object, key, missingKey);
  // present gives nullptr in both cases and only the flag tells them apart: {} is keyNotFound,
  // {"id": null} is valueNotFound.
  if (!value) throw DecodingError(missingKey ? DecodingError::Kind::keyNotFound : DecodingError::Kind::valueNotFound, key);
  return *value;
}

}  // namespace

const Json& requireObject(const Json& value, std::string_view what) {
  if (!value.is_object()) throw DecodingError(DecodingError::Kind::typeMismatch, std::string(what));
  return value;
}

std::string requireString(const Json& object, const std::string& key) {
  const Json& value = required(object, key);
  if (!value.is_string()) throw DecodingError(DecodingError::Kind::typeMismatch, key);
  return value.get<std::string>();
}

std::optional<std::string> optionalString(const Json& object, const std::string& key) {
  bool missingKey = false;
  const Json* value = present(object, key, missingKey);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw DecodingError(DecodingError::Kind::typeMismatch, key);
  return value->get<std::string>();
}

std::optional<double> optionalNumber(const Json& object, const std::string& key) {
  bool missingKey = false;
  const Json* value = present(object, key, missingKey);
  if (!value) return std::nullopt;
  if (!value->is_number()) throw DecodingError(DecodingError::Kind::typeMismatch, key);
  // Integers pass is_number too and are converted, so 3 gives 3.0; beyond 2^53 a whole number may
  // be rounded.
  return value->get<double>();
}

std::optional<bool> optionalBool(const Json& object, const std::string& key) {
  bool missingKey = false;
  const Json* value = present(object, key, missingKey);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) throw DecodingError(DecodingError::Kind::typeMismatch, key);
  return value->get<bool>();
}

Uuid requireUuid(const Json& object, const std::string& key) {
  std::string text = requireString(object, key);
  // A missing, null or non-string value has already thrown in requireString, so dataCorrupted here
  // means text that does not parse.
  std::optional<Uuid> uuid = Uuid::parse(text);
  if (!uuid) throw DecodingError(DecodingError::Kind::dataCorrupted, key, "Это не UUID.");
  return *uuid;
}

double requireNumber(const Json& object, const std::string& key) {
  const Json& value = required(object, key);
  if (!value.is_number()) throw DecodingError(DecodingError::Kind::typeMismatch, key);
  return value.get<double>();
}

std::int64_t requireInteger(const Json& object, const std::string& key) { return integerValue(required(object, key), key); }

std::int64_t integerValue(const Json& value, const std::string& key) {
  if (value.is_number_integer()) {
    // nlohmann counts unsigned values as integers as well. One above INT64_MAX, such as
    // 9223372036854775808, would come out negative from the conversion below, so it is refused
    // first.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      throw DecodingError(DecodingError::Kind::typeMismatch, key);
    }
    return value.get<std::int64_t>();
  }
  // 3.0 gives 3, while 3.5 fails the trunc test and 1e19 the range test. The range has to be
  // checked before the cast, because converting a double outside int64 is undefined. The lower
  // bound is inclusive, as -2^63 fits exactly.
  if (value.is_number_float()) {
    double number = value.get<double>();
    // 2^63 itself is not representable as int64.
    if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
        number < 9223372036854775808.0) {
      return static_cast<std::int64_t>(number);
    }
  }
  throw DecodingError(DecodingError::Kind::typeMismatch, key);
}

Date requireDate(const Json& object, const std::string& key) { return decodeDate(required(object, key), key); }

Json encodeDate(Date date) { return IsoDate::format(date); }

Date decodeDate(const Json& value, const std::string& key) {
  if (!value.is_string()) throw DecodingError(DecodingError::Kind::typeMismatch, key);
  // get_ref borrows the string without a copy and throws nlohmann's own error for another type,
  // hence the check before it.
  const std::string& text = value.get_ref<const std::string&>();
  std::optional<Date> date = IsoDate::parse(text);
  if (!date) throw DecodingError(DecodingError::Kind::dataCorrupted, key, "bad date " + text);
  return *date;
}

}  // namespace JsonCoding
}  // namespace tovik
