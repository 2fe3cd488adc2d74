// Stored documents: a history file of dictation records, the dates inside it, the insights days
// with the summary built from them, and the core settings record. Whatever the bytes, reading
// never crashes, and what reads back writes and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictation/DictationRecord.h"
#include "core/insights/DayCalendar.h"
#include "core/insights/InsightsDay.h"
#include "core/insights/InsightsSummary.h"
#include "core/settings/CoreSettings.h"
#include "core/support/IsoDate.h"

namespace {

using Json = nlohmann::json;

template <class T>
void roundTrips(const T& value) {
  Json written = value;
  if (written.get<T>() != value) std::abort();
}

void history(const Json& document) {
  try {
    roundTrips(document.get<std::vector<tovik::DictationRecord>>());
  } catch (const std::exception&) {
  }
}

// As the insights store reads them: day by day, an unreadable day left out.
void insights(const Json& document) {
  if (!document.is_array()) return;
  std::vector<tovik::InsightsDay> days;
  for (const Json& element : document) {
    try {
      days.push_back(element.get<tovik::InsightsDay>());
    } catch (const std::exception&) {
      continue;
    }
    roundTrips(days.back());
  }
  static const tovik::DayCalendar calendar("Europe/Berlin", "de_DE");
  static const tovik::Date now = tovik::IsoDate::parse("2026-03-01T09:05:07.042Z").value();
  tovik::InsightsSummary summary(days, now, calendar);
  (void)summary.wordsPerMinute();
  (void)summary.timeSavedSeconds();
}

void coreSettings(const Json& document) {
  try {
    roundTrips(document.get<tovik::core::Settings>());
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (std::optional<tovik::Date> date = tovik::IsoDate::parse(bytes)) {
    std::optional<tovik::Date> again = tovik::IsoDate::parse(tovik::IsoDate::format(*date));
    if (again != date) std::abort();
  }

  Json document = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
  history(document);
  insights(document);
  coreSettings(document);
  return 0;
}
