/*
 * Formats numbers, shares and dates for a locale with ICU. The formatters sit in two static
 * caches: one set of number formatters per locale, and one date formatter per combination of
 * locale, time zone and skeleton. day turns a key into a date and passes it to dateBySkeleton,
 * which the month labels of the heat map use as well. ICU failures do not throw; the caller gets
 * plain digits or an empty string.
 */
#include "core/insights/InsightsFormat.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

#include "core/time/DayKey.h"
#include "core/text/FormatterCache.h"
#include "core/text/IcuText.h"

namespace tovik::InsightsFormat {
namespace {

namespace number = icu::number;

// The three are built together, so one cache entry serves every number style of a locale.
struct NumberFormats {
  number::LocalizedNumberFormatter grouped;
  number::LocalizedNumberFormatter oneDecimal;
  number::LocalizedNumberFormatter percentage;
};

NumberFormats makeNumberFormats(const std::string& localeName) {
  const icu::Locale locale(localeName.c_str());
  // The percent unit adds the sign but does not multiply, so the scale turns 0.25 into 25.
  // Rounding to whole numbers makes one third 33%.
  return NumberFormats{
      number::NumberFormatter::withLocale(locale),
      number::NumberFormatter::withLocale(locale).precision(number::Precision::fixedFraction(1)),
      number::NumberFormatter::withLocale(locale)
          .unit(icu::NoUnit::percent())
          .scale(number::Scale::powerOfTen(2))
          .precision(number::Precision::integer()),
  };
}

// Created on the first call and shared by number and formatWith.
FormatterCache<NumberFormats>& numberFormats() {
  static FormatterCache<NumberFormats> cache;
  return cache;
}

// The member pointer picks the formatter of the set. The value passes through double, so large
// 64-bit integers would lose digits here; number uses formatInt instead.
template <typename Value>
std::string formatWith(const std::string& locale, number::LocalizedNumberFormatter NumberFormats::*which, Value value) {
  return numberFormats().with(
      locale, [&] { return makeNumberFormats(locale); },
      [&](NumberFormats& formats) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text = (formats.*which).formatDouble(static_cast<double>(value), status).toString(status);
        return U_SUCCESS(status) ? icutext::utf8(text) : std::string();
      });
}

FormatterCache<std::unique_ptr<icu::DateFormat>>& skeletonFormats() {
  static FormatterCache<std::unique_ptr<icu::DateFormat>> cache;
  return cache;
}

// A skeleton names the fields wanted, and the generator picks their order and punctuation for the
// locale: "dMMM" gives "Mar 5" in American and "5 Mar" in British English. The result is null on
// failure.
std::unique_ptr<icu::DateFormat> makeSkeletonFormat(std::u16string_view skeleton, const std::string& localeName,
                                                    const std::string& timeZoneId) {
  const icu::Locale locale(localeName.c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
  // Checked before the generator is used, as it may be null after a failure. The later check
  // covers both the pattern and the format, which share the status.
  if (U_FAILURE(status)) return nullptr;
  const icu::UnicodeString pattern =
      generator->getBestPattern(icu::UnicodeString(skeleton.data(), static_cast<int32_t>(skeleton.size())), status);
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  // The format owns the zone from here on. Without it the process's default zone would apply, and
  // a local midnight could show as the day before.
  format->adoptTimeZone(icu::TimeZone::createTimeZone(icutext::unicode(timeZoneId)));
  return format;
}

}  // namespace

std::string number(std::int64_t value, const std::string& locale) {
  return numberFormats().with(
      locale, [&] { return makeNumberFormats(locale); },
      [&](NumberFormats& formats) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text = formats.grouped.formatInt(value, status).toString(status);
        return U_SUCCESS(status) ? icutext::utf8(text) : std::to_string(value);
      });
}

std::string decimal(double value, const std::string& locale) { return formatWith(locale, &NumberFormats::oneDecimal, value); }

std::string percent(std::int64_t part, std::int64_t total, const std::string& locale) {
  // Avoids dividing by zero; this text is the same in all locales.
  if (total < 1) return "0%";
  return formatWith(locale, &NumberFormats::percentage, static_cast<double>(part) / static_cast<double>(total));
}

std::string day(std::string_view key, const DayCalendar& calendar, const std::string& locale) {
  const std::optional<Date> date = DayKey::exactDate(key, calendar);
  // A key that is not a valid day is shown as it stands.
  if (!date) return std::string(key);
  return dateBySkeleton(*date, u"dMMM", calendar, locale);
}

std::string dateBySkeleton(Date date, std::u16string_view skeleton, const DayCalendar& calendar, const std::string& locale) {
  const std::string timeZoneId = calendar.timeZoneId();
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
  // The zone belongs in the key because the cached format carries it; a key looks like
  // "ru|Europe/Moscow|dMMM".
  std::string cacheKey = locale + "|" + timeZoneId + "|";
  // Skeletons consist of ASCII letters, so narrowing the characters loses nothing.
  for (char16_t c : skeleton) cacheKey += static_cast<char>(c);
  return skeletonFormats().with(
      cacheKey, [&] { return makeSkeletonFormat(skeleton, locale, timeZoneId); },
      [&](std::unique_ptr<icu::DateFormat>& format) {
        if (!format) return std::string();
        icu::UnicodeString text;
        format->format(static_cast<UDate>(millis), text);
        return icutext::utf8(text);
      });
}

}  // namespace tovik::InsightsFormat
