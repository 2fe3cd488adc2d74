/*
 * Turns summary figures into tile texts: each function picks a case from the value, formats
 * numbers for the locale where needed and passes a Russian key with its arguments to `translate`.
 * Nothing is stored between calls.
 */
#include "core/insights/StatTileTexts.h"

#include <cmath>

#include "core/insights/InsightsFormat.h"
#include "core/text/DisplayFormat.h"

namespace tovik::StatTileTexts {

std::string speedValue(const InsightsSummary& summary, const std::string& locale) {
  const std::optional<std::int64_t> speed = summary.wordsPerMinute();
  return speed ? InsightsFormat::number(*speed, locale) : "—";
}

std::string speedDetail(std::optional<double> speedupOverTyping, const std::string& locale, const Translate& translate) {
  if (!speedupOverTyping) return translate({"Появится после нескольких диктовок", {}});
  // 44 words a minute against 40 is 1.1 and gets the comparison; 43 is 1.075 and gets the average
  // text, as does any speed below typing.
  if (*speedupOverTyping >= 1.1) {
    return translate({"≈ в %@ раза быстрее, чем печатать", {InsightsFormat::decimal(*speedupOverTyping, locale)}});
  }
  return translate({"Средняя по всем записям", {}});
}

std::string pagesDetail(std::int64_t totalWords, const Translate& translate) {
  const double pages =
      std::round(static_cast<double>(totalWords) / static_cast<double>(InsightsSummary::wordsPerPage));
  // Tested after rounding: 124 words round to 0 pages and get this text, 125 round to 1.
  if (pages < 1) return translate({"Пока меньше страницы текста", {}});
  return translate({"≈ %lld страниц текста", {static_cast<std::int64_t>(pages)}});
}

std::string timeSaved(double savedSeconds, const std::string& locale, const Translate& translate) {
  using DisplayFormat::DurationUnit;
  // Written as a negation so that NaN lands here too.
  if (!(savedSeconds >= 60)) return translate({"< 1 мин", {}});
  // 86400 s is one day; 90000 s is shown in days and hours, as 1 day and 1 hour.
  if (savedSeconds < 86400) {
    return DisplayFormat::abbreviatedDuration(savedSeconds, {DurationUnit::hours, DurationUnit::minutes}, locale);
  }
  return DisplayFormat::abbreviatedDuration(savedSeconds, {DurationUnit::days, DurationUnit::hours}, locale);
}

std::string typingEstimate(const Translate& translate) {
  // The constant is a double, while %lld takes a 64-bit integer, hence the cast.
  return translate({"Оценка: если бы вы печатали со скоростью %lld слов/мин",
                    {static_cast<std::int64_t>(InsightsSummary::typingWordsPerMinute)}});
}

std::string todayDetail(std::int64_t todayDictations, const std::string& locale, const Translate& translate) {
  return translate({"Сегодня: %@", {InsightsFormat::number(todayDictations, locale)}});
}

}  // namespace tovik::StatTileTexts
