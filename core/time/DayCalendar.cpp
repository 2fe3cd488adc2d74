/*
 * Answers questions about local days by loading a moment or a set of date fields into an ICU
 * calendar and reading back what it works out. Moments go in through setMoment and come out
 * through timeOf, which gives absent outside the range of Date; years, months and days go in after
 * a clear. The helpers take no lock, so a public query holds the mutex of Impl from loading to
 * reading, or another thread could move the calendar in between. An ICU failure throws Error at
 * construction and ends a query with an absent value, an early return or a default.
 */
#include "core/time/DayCalendar.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "core/error/Error.h"

namespace tovik {

// One ICU calendar, reused by every query under the lock: each query first sets the moment or
// the fields it works on, so nothing carries over from the one before.
struct DayCalendar::Impl {
  // Reading a field can make ICU recompute others, so even const queries change this object.
  std::unique_ptr<icu::Calendar> calendar;
  // Guards the calendar and also the pointer to it, which copy assignment replaces.
  std::mutex mutex;
};

namespace {

using std::chrono::milliseconds;

// Rounds down, not towards zero: one nanosecond before 1970 becomes -1 ms, still 1969 in UTC,
// where truncation would give 0 and the next day.
UDate toUDate(Date date) {
  return static_cast<UDate>(std::chrono::floor<milliseconds>(date.time_since_epoch()).count());
}

// Date counts nanoseconds in 64 bits: about the years 1678 to 2261.
std::optional<Date> fromUDate(UDate value) {
  // The largest count of milliseconds that survives the multiplication by 1,000,000, less one:
  // 9223372036853. The check precedes the cast because casting a NaN or a huge double to an
  // integer is undefined.
  constexpr double limit = static_cast<double>(std::numeric_limits<Date::rep>::max() / 1000000 - 1);
  if (!std::isfinite(value) || value > limit || value < -limit) return std::nullopt;
  return Date(std::chrono::duration_cast<Date::duration>(milliseconds(static_cast<std::int64_t>(value))));
}

std::unique_ptr<icu::Calendar> makeCalendar(icu::TimeZone* zone, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(zone, locale, status);  // adopts the zone
  if (U_FAILURE(status)) throw Error("CalendarError", "unavailable", "Не удалось создать календарь.");
  return calendar;
}

// A POSIX locale name ("de_DE.UTF-8@euro") as an ICU locale.
icu::Locale localeFromPosix(const char* name) {
  std::string text = name ? name : "";
  if (auto at = text.find('@'); at != std::string::npos) text.erase(at);
  if (auto dot = text.find('.'); dot != std::string::npos) text.erase(dot);
  // Compared after the cuts, so "C.UTF-8" counts as "C"; a missing name arrives here empty.
  if (text.empty() || text == "C" || text == "POSIX") return icu::Locale("en_US_POSIX");
  return icu::Locale(text.c_str());
}

const char* firstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset: with LC_ALL empty, the next name decides.
    if (value && *value) return value;
  }
  return nullptr;
}

}  // namespace

DayCalendar::DayCalendar(const std::string& timeZoneId, const std::string& localeId) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId)));
  // ICU answers an unknown id with a placeholder zone that behaves as GMT, not with null, so
  // without this comparison a misspelt id would silently shift the days.
  if (!zone || *zone == icu::TimeZone::getUnknown()) {
    throw Error("CalendarError", "unknownTimeZone", "Неизвестный часовой пояс: " + timeZoneId);
  }
  impl_ = std::make_unique<Impl>();
  impl_->calendar = makeCalendar(zone.release(), icu::Locale(localeId.c_str()));
}

DayCalendar::DayCalendar(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DayCalendar DayCalendar::current() {
  auto impl = std::make_unique<Impl>();
  impl->calendar = makeCalendar(icu::TimeZone::detectHostTimeZone(), localeFromPosix(firstSet({"LC_ALL", "LC_TIME", "LANG"})));
  return DayCalendar(std::move(impl));
}

DayCalendar::DayCalendar(const DayCalendar& other) : impl_(std::make_unique<Impl>()) {
  std::lock_guard lock(other.impl_->mutex);
  impl_->calendar.reset(other.impl_->calendar->clone());
}

DayCalendar& DayCalendar::operator=(const DayCalendar& other) {
  if (this == &other) return *this;
  // The clone is taken under the other's lock and stored under this one's, never with both held:
  // otherwise `a = b` and `b = a` on two threads could deadlock.
  std::unique_ptr<icu::Calendar> copy;
  {
    std::lock_guard lock(other.impl_->mutex);
    copy.reset(other.impl_->calendar->clone());
  }
  std::lock_guard lock(impl_->mutex);
  impl_->calendar = std::move(copy);
  return *this;
}

// Moving hands over the Impl and leaves null behind, so a moved-from calendar may only be
// destroyed or move-assigned.
DayCalendar::DayCalendar(DayCalendar&&) noexcept = default;
DayCalendar& DayCalendar::operator=(DayCalendar&&) noexcept = default;
DayCalendar::~DayCalendar() = default;

namespace {

bool setMoment(icu::Calendar& calendar, Date date) {
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(toUDate(date), status);
  return U_SUCCESS(status);
}

std::optional<Date> timeOf(icu::Calendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  UDate value = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(value);
}

std::optional<int> field(icu::Calendar& calendar, UCalendarDateFields name) {
  UErrorCode status = U_ZERO_ERROR;
  int value = calendar.get(name, status);
  if (U_FAILURE(status)) return std::nullopt;
  return value;
}

// Sets all four fields, since one left out would keep its value from the moment loaded before.
// Where a clock change skips midnight, ICU resolves this to a time after the gap.
void clearTimeOfDay(icu::Calendar& calendar) {
  calendar.set(UCAL_HOUR_OF_DAY, 0);
  calendar.set(UCAL_MINUTE, 0);
  calendar.set(UCAL_SECOND, 0);
  calendar.set(UCAL_MILLISECOND, 0);
}

// Adds on the local clock, not in fixed hours: in Europe/Berlin, noon on 30 March 2024 plus one
// day is noon on 31 March, 23 hours later. The result is in whole milliseconds, as toUDate drops
// the finer part.
std::optional<Date> adding(icu::Calendar& calendar, Date date, UCalendarDateFields name, int amount) {
  if (!setMoment(calendar, date)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar.add(name, amount, status);
  if (U_FAILURE(status)) return std::nullopt;
  return timeOf(calendar);
}

}  // namespace

std::optional<DayCalendar::Day> DayCalendar::dayOf(Date date) const {
  std::lock_guard lock(impl_->mutex);
  icu::Calendar& calendar = *impl_->calendar;
  if (!setMoment(calendar, date)) return std::nullopt;
  std::optional<int> year = field(calendar, UCAL_YEAR);
  std::optional<int> month = field(calendar, UCAL_MONTH);
  std::optional<int> day = field(calendar, UCAL_DATE);
  if (!year || !month || !day) return std::nullopt;
  // ICU counts months from 0, so March arrives as 2.
  return Day{*year, *month + 1, *day};
}

std::optional<int> DayCalendar::hourOf(Date date) const {
  std::lock_guard lock(impl_->mutex);
  if (!setMoment(*impl_->calendar, date)) return std::nullopt;
  return field(*impl_->calendar, UCAL_HOUR_OF_DAY);
}

std::optional<Date> DayCalendar::startOfDay(Date date) const {
  std::lock_guard lock(impl_->mutex);
  if (!setMoment(*impl_->calendar, date)) return std::nullopt;
  clearTimeOfDay(*impl_->calendar);
  return timeOf(*impl_->calendar);
}

std::optional<Date> DayCalendar::date(int year, int month, int day) const {
  std::lock_guard lock(impl_->mutex);
  icu::Calendar& calendar = *impl_->calendar;
  // Drops the fields left by the last query, which could otherwise compete with those set below.
  // Rolling over then works on these alone: 2024, 13, 40 is day 40 of January 2025, so 9 February
  // 2025.
  calendar.clear();
  calendar.set(year, month - 1, day);
  clearTimeOfDay(calendar);
  return timeOf(calendar);
}

std::optional<Date> DayCalendar::addingDays(Date date, int days) const {
  std::lock_guard lock(impl_->mutex);
  return adding(*impl_->calendar, date, UCAL_DATE, days);
}

std::optional<Date> DayCalendar::addingWeeks(Date date, int weeks) const {
  std::lock_guard lock(impl_->mutex);
  return adding(*impl_->calendar, date, UCAL_WEEK_OF_YEAR, weeks);
}

std::optional<int> DayCalendar::weekday(Date date) const {
  std::lock_guard lock(impl_->mutex);
  if (!setMoment(*impl_->calendar, date)) return std::nullopt;
  return field(*impl_->calendar, UCAL_DAY_OF_WEEK);
}

int DayCalendar::firstWeekday() const {
  std::lock_guard lock(impl_->mutex);
  UErrorCode status = U_ZERO_ERROR;
  int first = impl_->calendar->getFirstDayOfWeek(status);
  // The result has no absent form, so a failure falls back to Sunday.
  return U_FAILURE(status) ? 1 : first;
}

std::optional<int> DayCalendar::daysBetween(Date from, Date to) const {
  std::lock_guard lock(impl_->mutex);
  if (!setMoment(*impl_->calendar, from)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Counts full day steps that fit before `to`, so the time of day matters: 23:00 to 01:00 the
  // next day gives 0. The call also moves the calendar, which is harmless because the next query
  // loads its own moment.
  int days = impl_->calendar->fieldDifference(toUDate(to), UCAL_DATE, status);
  if (U_FAILURE(status)) return std::nullopt;
  return days;
}

std::optional<std::int64_t> DayCalendar::dayNumber(int year, int month, int day) const {
  std::lock_guard lock(impl_->mutex);
  icu::Calendar& calendar = *impl_->calendar;
  calendar.clear();
  calendar.set(year, month - 1, day);
  clearTimeOfDay(calendar);
  // Read in local time, so a clock change cannot disturb differences: 1 January 1970 is 2440588
  // and the day after it 2440589, in any zone.
  std::optional<int> number = field(calendar, UCAL_JULIAN_DAY);
  // Like date(): a day outside the range of Date has no number.
  if (!number || !timeOf(calendar)) return std::nullopt;
  return *number;
}

void DayCalendar::forEachDay(Date start, int count, int step, const std::function<bool(const Day&)>& visit) const {
  std::lock_guard lock(impl_->mutex);
  icu::Calendar& calendar = *impl_->calendar;
  if (!setMoment(calendar, start)) return;
  for (int i = 0; i < count; ++i) {
    // The first day is visited as it stands and later ones after a step: count 3 and step 7 from 5
    // March visit the 5th, 12th and 19th. A count of 0 or less visits nothing.
    if (i > 0) {
      UErrorCode status = U_ZERO_ERROR;
      calendar.add(UCAL_DATE, step, status);
      if (U_FAILURE(status)) return;
    }
    std::optional<int> year = field(calendar, UCAL_YEAR);
    std::optional<int> month = field(calendar, UCAL_MONTH);
    std::optional<int> day = field(calendar, UCAL_DATE);
    if (!year || !month || !day) return;
    // Runs with the mutex held, and a std::mutex cannot be locked again by its own thread.
    if (!visit(Day{*year, *month + 1, *day})) return;
  }
}

std::string DayCalendar::timeZoneId() const {
  std::lock_guard lock(impl_->mutex);
  icu::UnicodeString id;
  impl_->calendar->getTimeZone().getID(id);
  std::string text;
  id.toUTF8String(text);
  return text;
}

}  // namespace tovik
