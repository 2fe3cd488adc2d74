/*
 * Answers questions about days, hours and weeks in one time zone by means of an ICU Gregorian
 * calendar. The stored calendar serves as a template: a query that needs a moment clones it, sets
 * the clone and reads or shifts its fields, so the stored one keeps its state. Dates cross into
 * ICU as milliseconds through toUDate and return through fromUDate, which refuses what Date cannot
 * hold. Failing to create a calendar throws, while the queries that return an optional give an
 * empty one on failure.
 */
#include "core/insights/DayCalendar.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/error/Error.h"

namespace tovik {

struct DayCalendar::Impl {
  std::unique_ptr<icu::Calendar> calendar;
};

namespace {

using std::chrono::milliseconds;

UDate toUDate(Date date) {
  // floor rounds towards the past before 1970 as well: -0.5 ms becomes -1, where a plain cast
  // would give 0.
  return static_cast<UDate>(std::chrono::floor<milliseconds>(date.time_since_epoch()).count());
}

// Date counts nanoseconds in 64 bits: about the years 1678 to 2261.
std::optional<Date> fromUDate(UDate value) {
  constexpr double limit = static_cast<double>(std::numeric_limits<Date::rep>::max() / 1000000 - 1);
  // The check must come before the cast: converting a double that does not fit an integer is
  // undefined, and the step to nanoseconds would overflow. NaN passes both comparisons, hence
  // isfinite.
  if (!std::isfinite(value) || value > limit || value < -limit) return std::nullopt;
  return Date(std::chrono::duration_cast<Date::duration>(milliseconds(static_cast<std::int64_t>(value))));
}

// Takes ownership of the zone, so callers hand over a released pointer. The locale decides the
// week rules, such as the first weekday.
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
  // Tested after the cuts, so that "C.UTF-8" is recognised as "C" too.
  if (text.empty() || text == "C" || text == "POSIX") return icu::Locale("en_US_POSIX");
  return icu::Locale(text.c_str());
}

// A variable that is set but empty counts as unset. The order of names is their precedence;
// current() passes LC_ALL, LC_TIME and LANG.
const char* firstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

}  // namespace

DayCalendar::DayCalendar(const std::string& timeZoneId, const std::string& localeId) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId)));
  // For an id it does not know, ICU returns its "unknown" zone, which behaves like GMT, and not
  // null. Without the comparison a misspelt id would silently count days in GMT.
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

// A deep copy: the two objects share no ICU calendar afterwards.
DayCalendar::DayCalendar(const DayCalendar& other) : impl_(std::make_unique<Impl>()) {
  impl_->calendar.reset(other.impl_->calendar->clone());
}

DayCalendar& DayCalendar::operator=(const DayCalendar& other) {
  if (this != &other) impl_->calendar.reset(other.impl_->calendar->clone());
  return *this;
}

// Defaulted here, where Impl is a complete type. A moved-from object has no Impl, and the queries
// dereference it, so it may only be destroyed or move-assigned.
DayCalendar::DayCalendar(DayCalendar&&) noexcept = default;
DayCalendar& DayCalendar::operator=(DayCalendar&&) noexcept = default;
DayCalendar::~DayCalendar() = default;

namespace {

// Returns null when ICU refuses the time; callers test for that before they use the clone.
std::unique_ptr<icu::Calendar> at(const icu::Calendar& base, Date date) {
  std::unique_ptr<icu::Calendar> work(base.clone());
  UErrorCode status = U_ZERO_ERROR;
  work->setTime(toUDate(date), status);
  if (U_FAILURE(status)) return nullptr;
  return work;
}

std::optional<Date> timeOf(icu::Calendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  UDate value = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(value);
}

// All four fields must be reset, or the leftover would shift the start of the day. Where a clock
// change skips midnight, ICU's default lenient mode moves to the first hour that exists.
void clearTimeOfDay(icu::Calendar& calendar) {
  calendar.set(UCAL_HOUR_OF_DAY, 0);
  calendar.set(UCAL_MINUTE, 0);
  calendar.set(UCAL_SECOND, 0);
  calendar.set(UCAL_MILLISECOND, 0);
}

std::optional<Date> adding(const icu::Calendar& base, Date date, UCalendarDateFields field, int amount) {
  auto work = at(base, date);
  if (!work) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Works on calendar fields and not on a fixed number of hours: noon plus one day is noon again,
  // even when a clock change makes the day 23 or 25 hours long.
  work->add(field, amount, status);
  if (U_FAILURE(status)) return std::nullopt;
  return timeOf(*work);
}

}  // namespace

std::optional<DayCalendar::Day> DayCalendar::dayOf(Date date) const {
  auto work = at(*impl_->calendar, date);
  if (!work) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  Day day;
  day.year = work->get(UCAL_YEAR, status);
  // ICU counts months from 0, Day from 1.
  day.month = work->get(UCAL_MONTH, status) + 1;
  day.day = work->get(UCAL_DATE, status);
  if (U_FAILURE(status)) return std::nullopt;
  return day;
}

std::optional<int> DayCalendar::hourOf(Date date) const {
  auto work = at(*impl_->calendar, date);
  if (!work) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  int hour = work->get(UCAL_HOUR_OF_DAY, status);
  if (U_FAILURE(status)) return std::nullopt;
  return hour;
}

std::optional<Date> DayCalendar::startOfDay(Date date) const {
  auto work = at(*impl_->calendar, date);
  if (!work) return std::nullopt;
  clearTimeOfDay(*work);
  return timeOf(*work);
}

std::optional<Date> DayCalendar::date(int year, int month, int day) const {
  std::unique_ptr<icu::Calendar> work(impl_->calendar->clone());
  // Drops the time the clone inherited but keeps its zone and week rules. Values out of range roll
  // over: 30 February 2023 becomes 2 March, so the result alone does not prove that the day
  // exists.
  work->clear();
  work->set(year, month - 1, day);
  clearTimeOfDay(*work);
  return timeOf(*work);
}

std::optional<Date> DayCalendar::addingDays(Date date, int days) const {
  return adding(*impl_->calendar, date, UCAL_DATE, days);
}

std::optional<Date> DayCalendar::addingWeeks(Date date, int weeks) const {
  return adding(*impl_->calendar, date, UCAL_WEEK_OF_YEAR, weeks);
}

std::optional<int> DayCalendar::weekday(Date date) const {
  auto work = at(*impl_->calendar, date);
  if (!work) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  int weekday = work->get(UCAL_DAY_OF_WEEK, status);
  if (U_FAILURE(status)) return std::nullopt;
  return weekday;
}

int DayCalendar::firstWeekday() const {
  UErrorCode status = U_ZERO_ERROR;
  int first = impl_->calendar->getFirstDayOfWeek(status);
  // Falls back to 1, Sunday.
  return U_FAILURE(status) ? 1 : first;
}

std::optional<int> DayCalendar::daysBetween(Date from, Date to) const {
  auto work = at(*impl_->calendar, from);
  if (!work) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Counts completed days, negative when to is earlier. Monday 18:00 to Tuesday 09:00 gives 0;
  // pass starts of days to count calendar days.
  int days = work->fieldDifference(toUDate(to), UCAL_DATE, status);
  if (U_FAILURE(status)) return std::nullopt;
  return days;
}

// InsightsFormat builds its date formatters from this id, so that they show days in the same zone.
std::string DayCalendar::timeZoneId() const {
  icu::UnicodeString id;
  impl_->calendar->getTimeZone().getID(id);
  std::string text;
  id.toUTF8String(text);
  return text;
}

}  // namespace tovik
