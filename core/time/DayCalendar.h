#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/support/IsoDate.h"

namespace tovik {

// The calendar that decides where days begin and which weekday starts a week: a Gregorian
// calendar (ICU) in one time zone with the week rules of one locale. Day arithmetic goes
// through the calendar, so days of 23 or 25 hours around a clock change count as one day.
// Queries take a lock, so one DayCalendar may be shared across threads. Queries whose answer
// lies outside the range of Date give absent.
class DayCalendar {
 public:
  struct Day {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
  };

  // An IANA time zone ("Europe/Berlin") and an ICU locale ("de_DE", "en_US"). Throws Error
  // for a time zone ICU does not know.
  DayCalendar(const std::string& timeZoneId, const std::string& localeId);
  // The process's time zone (TZ, else /etc/localtime) and the locale of its time formats
  // (LC_ALL, else LC_TIME, else LANG).
  static DayCalendar current();

  DayCalendar(const DayCalendar& other);
  DayCalendar& operator=(const DayCalendar& other);
  DayCalendar(DayCalendar&&) noexcept;
  DayCalendar& operator=(DayCalendar&&) noexcept;
  ~DayCalendar();

  std::optional<Day> dayOf(Date date) const;
  std::optional<int> hourOf(Date date) const;  // 0 to 23 on the local clock
  std::optional<Date> startOfDay(Date date) const;
  // The start of the given day; out-of-range months and days roll over as in ICU's lenient mode.
  std::optional<Date> date(int year, int month, int day) const;
  // Calendar days, keeping the time of day where it exists.
  std::optional<Date> addingDays(Date date, int days) const;
  std::optional<Date> addingWeeks(Date date, int weeks) const;
  // 1 = Sunday … 7 = Saturday, for weekday() and firstWeekday() alike.
  std::optional<int> weekday(Date date) const;
  int firstWeekday() const;
  // Whole calendar days from `from` to `to` (negative when `to` is earlier).
  std::optional<int> daysBetween(Date from, Date to) const;
  // A running number of the local calendar day (the Julian day), so that consecutive days
  // differ by one; out-of-range months and days roll over as in date().
  std::optional<std::int64_t> dayNumber(int year, int month, int day) const;
  // Visits the day holding `start` and the `count - 1` days after it (before it, with a
  // negative step), stepping through the calendar, until `visit` returns false or the
  // calendar cannot go on. `visit` must not call back into this calendar.
  void forEachDay(Date start, int count, int step, const std::function<bool(const Day&)>& visit) const;

  std::string timeZoneId() const;

 private:
  struct Impl;
  explicit DayCalendar(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovik
