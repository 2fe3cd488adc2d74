#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/insights/InsightsSummary.h"
#include "core/text/TextKey.h"

// The values and captions of the four stat tiles of the statistics page. `locale` is the
// interface locale (ICU name); `translate` is the string catalogue's lookup.
namespace tovik::StatTileTexts {

// Words a minute grouped, or "—" without a speed yet.
std::string speedValue(const InsightsSummary& summary, const std::string& locale);
// From the speed-up over typing: none yet, 1.1 times or more, or about average.
std::string speedDetail(std::optional<double> speedupOverTyping, const std::string& locale, const Translate& translate);
// Pages of 250 words, rounded half away from zero.
std::string pagesDetail(std::int64_t totalWords, const Translate& translate);
// "< 1 мин" below a minute; hours and minutes below a day; days and hours from a day on.
std::string timeSaved(double savedSeconds, const std::string& locale, const Translate& translate);
std::string typingEstimate(const Translate& translate);
std::string todayDetail(std::int64_t todayDictations, const std::string& locale, const Translate& translate);

}  // namespace tovik::StatTileTexts
