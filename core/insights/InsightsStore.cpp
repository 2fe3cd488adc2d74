/*
 * Keeps the day records in memory, sorted by key, and writes the whole list back after each
 * change. Recording and replacing both alter `days_` first and then go through save(), which may
 * fold in a file that became readable only now before it writes. Lookups run from the back, so
 * among records that share a key the last one takes new counts. Reset empties the memory first,
 * then removes the folder if it is the store's own, then the document.
 */
#include "core/insights/InsightsStore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "core/time/DayKey.h"
#include "core/support/JSONFile.h"
#include "core/telemetry/TelemetryMath.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Stable, so records with equal keys keep their order and "the last record of a key" stays the
// same one after each sort.
void sortByKey(std::vector<InsightsDay>& days) {
  std::stable_sort(days.begin(), days.end(),
                   [](const InsightsDay& a, const InsightsDay& b) { return a.date < b.date; });
}

using TelemetryMath::increase;

// Counts of one day from two runs.
void addCounts(InsightsDay& day, const InsightsDay& more) {
  increase(day.dictations, more.dictations);
  increase(day.words, more.words);
  day.speechSeconds += more.speechSeconds;
  increase(day.hold, more.hold);
  increase(day.handsFree, more.handsFree);
  increase(day.russian, more.russian);
  increase(day.english, more.english);
  increase(day.mixed, more.mixed);
  for (const auto& [code, count] : more.languages) increase(day.languages[code], count);
  for (std::size_t hour = 0; hour < day.hours.size() && hour < more.hours.size(); ++hour) {
    increase(day.hours[hour], more.hours[hour]);
  }
}

}  // namespace

InsightsStore::Path InsightsStore::defaultDirectory(const TovikPaths::Environment& environment) {
  return TovikPaths::applicationSupportBase(environment) / Product::name / "Insights";
}

// `document_` is built from fileURL(), which reads `directory_`, so `directory_` must stay
// declared before it in the class.
InsightsStore::InsightsStore(Path directory, DayCalendar calendar, const Clock& clock, Path productFolder,
                             JSONFile::Log log)
    : directory_(std::move(directory)),
      calendar_(std::move(calendar)),
      productFolder_(std::move(productFolder)),
      document_(fileURL(), clock, std::move(log)) {
  if (std::optional<nlohmann::json> document = document_.load()) {
    days_ = document_.decodeElements<InsightsDay>(*document);
  }
  sortByKey(days_);
}

void InsightsStore::mergeFound(const nlohmann::json& document) {
  std::vector<InsightsDay> found = document_.decodeElements<InsightsDay>(document);
  // After a replaceAll the records in memory stand as they are and the file's days are dropped.
  // The flag is used up here, so a later merge adds counts again.
  if (std::exchange(replacedUnread_, false)) return;
  sortByKey(found);
  bool added = false;
  for (const InsightsDay& day : days_) {
    // Searched afresh for each day, because push_back below may move the elements. With 3
    // dictations in the file and 2 in memory the day ends at 5.
    auto same = std::find_if(found.rbegin(), found.rend(), [&](const InsightsDay& d) { return d.date == day.date; });
    if (same != found.rend()) {
      addCounts(*same, day);
    } else {
      found.push_back(day);
      added = true;
    }
  }
  sortByKey(found);
  // New days count against the limit as they do when recorded.
  if (added && found.size() > maxDays) {
    // The sort put the oldest days first, so these are the ones cut. A file already over the limit
    // is left whole when the merge brought no new day.
    found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(found.size() - maxDays));
  }
  days_ = std::move(found);
}

JSONFile::SaveFailure InsightsStore::recordDictation(std::string_view text,
                                                     const std::optional<std::string>& detectedLanguage,
                                                     double speechSeconds, bool handsFree, Date now) {
  const std::string key = DayKey::string(now, calendar_);
  auto existing = std::find_if(days_.rbegin(), days_.rend(), [&](const InsightsDay& day) { return day.date == key; });
  // Works on a copy and puts it back before save(), since a merge there replaces `days_` and would
  // leave `existing` dangling.
  InsightsDay day = existing != days_.rend() ? *existing : InsightsDay(key);

  increase(day.dictations, 1);
  increase(day.words, TelemetryMath::wordCount(text));
  if (std::isfinite(speechSeconds) && speechSeconds >= 0) day.speechSeconds += speechSeconds;
  increase(handsFree ? day.handsFree : day.hold, 1);
  increase(day.languages[InsightsLanguages::code(text, detectedLanguage)], 1);
  // Without a usable hour the dictation still counts for the day and is missing only from the
  // hours.
  if (std::optional<int> hour = calendar_.hourOf(now); hour && *hour >= 0 && static_cast<std::size_t>(*hour) < day.hours.size()) {
    increase(day.hours[static_cast<std::size_t>(*hour)], 1);
  }

  if (existing != days_.rend()) {
    *existing = std::move(day);
  } else {
    days_.push_back(std::move(day));
    // Needed because `now` may lie before the last stored day, for example after the clock was set
    // back.
    sortByKey(days_);
    // With 3660 days stored a new one makes 3661 and the oldest key goes, which is the new day
    // itself if it precedes them all.
    if (days_.size() > maxDays) days_.erase(days_.begin(), days_.begin() + static_cast<std::ptrdiff_t>(days_.size() - maxDays));
  }
  return save();
}

InsightsSummary InsightsStore::summary(Date now) const { return InsightsSummary(days_, now, calendar_); }

JSONFile::SaveFailure InsightsStore::replaceAll(std::vector<InsightsDay> days) {
  sortByKey(days);
  days_ = std::move(days);
  // Set before save(), whose merge reads it. It survives a refused save, so the replacement still
  // holds at the next attempt.
  if (!document_.isSettled()) replacedUnread_ = true;
  return save();
}

JSONFile::SaveFailure InsightsStore::reset() {
  days_.clear();
  // The user asked for the statistics to go: an unreadable original goes with them.
  replacedUnread_ = false;
  if (ownsDirectory()) {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  return document_.discard();
}

bool InsightsStore::ownsDirectory() const {
  if (!directory_.is_absolute() || !productFolder_.is_absolute()) return false;
  // Normalised as text only, without following links. A path with a trailing slash has an empty
  // file name and is refused below.
  const Path folder = directory_.lexically_normal();
  const Path product = productFolder_.lexically_normal();
  const std::string name = folder.filename().string();
  if (name != "Insights" && name != "insights") return false;
  if (folder.parent_path() != product || product == product.root_path()) return false;
  std::error_code error;
  fs::file_status status = fs::symlink_status(folder, error);
  // A link in the store's place could point anywhere; a missing folder needs no removal.
  return !error && fs::is_directory(status);
}

JSONFile::SaveFailure InsightsStore::save() {
  // A refusal returns before the flag is cleared and before anything is written. `days_` must be
  // handed to write() only after this call, as the merge may have replaced it.
  if (JSONFile::SaveFailure refused = document_.prepareWrite([this](const nlohmann::json& found) { mergeFound(found); })) {
    return refused;
  }
  replacedUnread_ = false;
  return document_.write(days_);
}

}  // namespace tovik
