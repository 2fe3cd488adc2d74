// Stored documents: a history file of dictation records, the dates inside it, the insights days
// with the summary built from them, the core settings record, a vocabulary file and the
// usage-statistics queue ("queue.json") and the session file ("session.json"). Whatever the bytes, reading never crashes, and what
// reads back writes and reads back the same; what the queue holds also summarises and encodes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <chrono>
#include <vector>

#include "core/contracts/DictationRecord.h"
#include "core/time/DayCalendar.h"
#include "core/insights/InsightsDay.h"
#include "core/insights/InsightsSummary.h"
#include "core/settings/CoreSettings.h"
#include "core/support/IsoDate.h"
#include "core/telemetry/SessionTracker.h"
#include "core/telemetry/TelemetryState.h"
#include "core/text/VocabularyStore.h"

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


// A vocabulary document is read entry by entry; whatever survives is written and read back
// unchanged and undamaged.
void vocabulary(const Json& document) {
  const tovik::VocabularyStore::Decoded decoded = tovik::VocabularyStore::decode(document);
  if (!document.is_object() && !decoded.damaged) std::abort();
  const Json written = tovik::VocabularyStore::encode(decoded.snapshot);
  const tovik::VocabularyStore::Decoded again = tovik::VocabularyStore::decode(written);
  if (again.damaged || !(again.snapshot == decoded.snapshot)) std::abort();
}

void telemetryQueue(const Json& document) {
  tovik::TelemetryState state;
  try {
    state = document.get<tovik::TelemetryState>();
  } catch (const std::exception&) {
    return;
  }
  roundTrips(state);
  tovik::TelemetryPayload payload;
  payload.days = state.pendingDays;
  payload.crashes = state.pendingCrashes;
  if (state.today) payload.days.push_back(state.today->summary());
  // Parsed text is UTF-8, so both encodings must succeed, and compact differs only in slashes.
  std::string compact = payload.encoded(false);
  std::string pretty = Json::parse(payload.encoded(true)).dump();
  std::string unescaped;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    if (compact[i] == '\\' && i + 1 < compact.size() && compact[i + 1] == '/') continue;
    unescaped.push_back(compact[i]);
    if (compact[i] == '\\' && i + 1 < compact.size()) unescaped.push_back(compact[++i]);
  }
  if (unescaped != pretty) std::abort();
}

// A session read back judges any reports without failing, and its state round-trips.
void session(const Json& document) {
  tovik::SessionTracker::State state;
  try {
    state = document.get<tovik::SessionTracker::State>();
  } catch (const std::exception&) {
    return;
  }
  roundTrips(state);
  std::vector<tovik::CrashReportFile> reports;
  // Only names a file in a reports folder can have: a stored name with a "/" matches no file.
  for (const std::string& name : state.offeredReports) {
    const std::filesystem::path file = std::filesystem::path("/reports") / name;
    if (file.filename() == name) reports.push_back({file, state.launchedAt + std::chrono::seconds(1)});
  }
  tovik::SessionTracker::Verdict verdict = tovik::SessionTracker::evaluate(state, reports);
  if (!verdict.newReports.empty()) std::abort();  // every one of them was offered before
  if (verdict.previousSessionCrashed != state.running) std::abort();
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
  vocabulary(document);
  telemetryQueue(document);
  session(document);
  return 0;
}
