#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

#include "app/model/ViewRows.h"
#include "core/support/IsoDate.h"

namespace tovik::settings {

// The texts of a history row's metadata line.
namespace HistoryRowText {

// The duration rounded to whole seconds, halves away from zero; none when it is not finite
// or its rounding lies outside a 64-bit integer (a damaged history file).
std::optional<std::int64_t> roundedSeconds(double seconds);
// "3 с", or "—" when the duration has no whole number.
QString duration(double seconds);
// The pieces in order: the relative time (a future date reads as `now`), then "·" and the
// application when there is one, then "·" and the duration.
QStringList metadata(const app::HistoryRow& row, Date now, const std::string& locale);

}  // namespace HistoryRowText

}  // namespace tovik::settings
