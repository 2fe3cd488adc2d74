#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/Clock.h"
#include "core/time/DayCalendar.h"
#include "core/insights/InsightsDay.h"
#include "core/insights/InsightsSummary.h"
#include "core/support/StoredDocument.h"
#include "core/support/TovikPaths.h"

namespace tovik {

// The per-day usage records of the statistics page, oldest day first, in "days.json" of its
// folder. Lives on the main executor; every operation finishes its file work before it
// returns. A save that cannot happen leaves the records in memory (the next successful write
// stores them all); it is logged once and returned to the caller.
//
// The file is read element by element: a day that cannot be read is left out and the others
// kept; such a file, or one that is not a JSON array, is moved aside before the next write
// replaces it. A file that cannot be read at all stays in place and is not replaced: the store
// counts in memory and, once the file reads, adds this run's counts to the days read before it
// writes (JSONFile::StoredDocument).
class InsightsStore {
 public:
  using Path = std::filesystem::path;

  static constexpr std::size_t maxDays = 3660;
  static constexpr const char* fileName = "days.json";

  // The application's folder: the data folder plus "Tovik" plus "Insights".
  static Path defaultDirectory(const TovikPaths::Environment& environment = TovikPaths::Environment::fromProcess());

  // `productFolder` is the folder the store's own folder must sit in for reset() to remove
  // it: the product's data folder, or a QA run's scratch folder. Writes nothing. `log` gets the
  // one line about a file that cannot be read.
  InsightsStore(Path directory, DayCalendar calendar, const Clock& clock,
                Path productFolder = TovikPaths::applicationSupport(), JSONFile::Log log = JSONFile::errorLog());
  InsightsStore(const InsightsStore&) = delete;
  InsightsStore& operator=(const InsightsStore&) = delete;

  const std::vector<InsightsDay>& days() const { return days_; }
  const Path& directory() const { return directory_; }
  // The calendar days are counted in: the time zone and first weekday of the page that shows them.
  const DayCalendar& calendar() const { return calendar_; }
  Path fileURL() const { return directory_ / fileName; }

  // Counts one delivered dictation on the day of `now` in the store's calendar. A negative
  // or non-finite speech length adds nothing to the speech time.
  JSONFile::SaveFailure recordDictation(std::string_view text, const std::optional<std::string>& detectedLanguage,
                                        double speechSeconds, bool handsFree, Date now);
  InsightsSummary summary(Date now) const;
  // Sorted by key; no limit applies and records that share a key all stay.
  JSONFile::SaveFailure replaceAll(std::vector<InsightsDay> days);
  // Forgets every record and removes the store's folder. A folder that is not the store's
  // own ("Insights" or "insights" directly in the product folder, not a link) is never
  // removed: then only "days.json" goes. Reports a "days.json" that could not be removed.
  JSONFile::SaveFailure reset();

  // The failure of the last save; absent once one has happened.
  const JSONFile::SaveFailure& saveFailure() const { return document_.lastFailure(); }

  // Whether reset() may remove the whole folder.
  bool ownsDirectory() const;

 private:
  JSONFile::SaveFailure save();
  // Adds this run's counts to the days of a file read late.
  void mergeFound(const nlohmann::json& document);

  const Path directory_;
  const DayCalendar calendar_;
  const Path productFolder_;
  std::vector<InsightsDay> days_;
  JSONFile::StoredDocument document_;
  // replaceAll ran while the file could not be read: its records replace the file's.
  bool replacedUnread_ = false;
};

}  // namespace tovik
