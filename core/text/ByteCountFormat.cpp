/*
 * Turns a signed byte count into text such as "1.62 GB". file() and memory() differ only in the
 * divisor and the English name of the first unit above bytes; both go through formatted(), which
 * works on the magnitude, chooses the unit, rounds, restores the sign and lets ICU write the
 * number in the locale's style.
 */
#include "core/text/ByteCountFormat.h"

#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace tovik::ByteCountFormat {
namespace {

struct Unit {
  const char* english;
  const char* russian;
  int fractionDigits;
};

// The index equals the number of divisions by the base, so the order of the rows matters.
constexpr std::array<Unit, 6> kUnits = {{
    {"bytes", "байт", 0},
    {"kB", "КБ", 0},
    {"MB", "МБ", 1},
    {"GB", "ГБ", 2},
    {"TB", "ТБ", 2},
    {"PB", "ПБ", 2},
}};

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Halves go away from zero: 1.625 with 2 digits becomes 162.5, then 163, then 1.63.
double roundTo(double value, int digits) {
  const double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

// The word "byte" agrees with the number: "1 byte", "2 bytes"; "1 байт", "2 байта", "5 байт".
std::string byteWord(std::int64_t count, const icu::Locale& locale, bool russian) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
  // "other" stands when ICU has no rules to give, which yields "bytes" or "байт".
  std::string category = "other";
  if (U_SUCCESS(status) && rules) category = toUtf8(rules->select(static_cast<double>(count)));
  if (russian) return category == "few" ? "байта" : "байт";
  return category == "one" ? "byte" : "bytes";
}

std::string formatted(std::int64_t bytes, const std::string& localeTag, double base, const char* englishKilo);

}  // namespace

std::string file(std::int64_t bytes, const std::string& localeTag) { return formatted(bytes, localeTag, 1000, "kB"); }

std::string memory(std::int64_t bytes, const std::string& localeTag) { return formatted(bytes, localeTag, 1024, "KB"); }

namespace {

std::string formatted(std::int64_t bytes, const std::string& localeTag, double base, const char* englishKilo) {
  const icu::Locale locale(localeTag.c_str());
  const bool russian = std::strcmp(locale.getLanguage(), "ru") == 0;
  // Negating in unsigned arithmetic handles the lowest int64 value too, whose magnitude 2^63 does
  // not fit the signed type.
  const std::uint64_t magnitude = bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);

  std::size_t unit = 0;
  double value = static_cast<double>(magnitude);
  while (unit + 1 < kUnits.size() && value >= base) {
    value /= base;
    ++unit;
  }
  value = roundTo(value, kUnits[unit].fractionDigits);
  // The bound is 1000 for both bases: in memory(), 1000 bytes stay below 1024 in the loop, then
  // become 1000 / 1024 = 0.98, rounded to "1 KB".
  if (value >= 1000 && unit + 1 < kUnits.size()) {
    ++unit;
    value = roundTo(value / base, kUnits[unit].fractionDigits);
  }
  if (bytes < 0) value = -value;

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
  std::string number;
  if (U_SUCCESS(status) && format) {
    format->setMinimumFractionDigits(0);
    format->setMaximumFractionDigits(kUnits[unit].fractionDigits);
    format->setRoundingMode(icu::NumberFormat::kRoundHalfUp);
    icu::UnicodeString text;
    format->format(value, text);
    number = toUtf8(text);
  } else {
    // Without an ICU formatter the decimals are lost: 1.62 GB reads "2 GB".
    number = std::to_string(static_cast<long long>(std::llround(value)));
  }

  std::string name;
  if (unit == 0) {
    name = byteWord(bytes, locale, russian);
  } else {
    name = russian ? kUnits[unit].russian : unit == 1 ? englishKilo : kUnits[unit].english;
  }
  return number + " " + name;
}

}  // namespace

}  // namespace tovik::ByteCountFormat
