#include "app/settings/HistoryRowText.h"

#include <algorithm>
#include <cmath>

#include "app/settings/SettingsText.h"
#include "core/text/DisplayFormat.h"

namespace tovik::settings::HistoryRowText {

namespace {
// The same in every interface language.
const QString kSeparator = QStringLiteral("·");
}  // namespace

std::optional<std::int64_t> roundedSeconds(double seconds) {
  const double rounded = std::round(seconds);
  // 2^63 is exact as a double; anything at or beyond it (or NaN) has no int64 value.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(rounded) || rounded >= kLimit || rounded < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

QString duration(double seconds) {
  const std::optional<std::int64_t> whole = roundedSeconds(seconds);
  return whole ? qtr("%lld с", *whole) : QStringLiteral("—");
}

QStringList metadata(const app::HistoryRow& row, Date now, const std::string& locale) {
  QStringList pieces;
  pieces << QString::fromStdString(DisplayFormat::relativeTime(std::min(row.date, now), now, locale));
  if (row.appName) pieces << kSeparator << QString::fromStdString(*row.appName);
  pieces << kSeparator << duration(row.duration);
  return pieces;
}

}  // namespace tovik::settings::HistoryRowText
