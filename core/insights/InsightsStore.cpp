#include "core/insights/InsightsStore.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/insights/DayKey.h"
#include "core/support/JSONFile.h"
#include "core/telemetry/TelemetryMath.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

void sortByKey(std::vector<InsightsDay>& days) {
  std::stable_sort(days.begin(), days.end(),
                   [](const InsightsDay& a, const InsightsDay& b) { return a.date < b.date; });
}

using TelemetryMath::increase;

}  // namespace

InsightsStore::Path InsightsStore::defaultDirectory(const TovikPaths::Environment& environment) {
  return TovikPaths::applicationSupportBase(environment) / Product::name / "Insights";
}

InsightsStore::InsightsStore(Path directory, DayCalendar calendar, const Clock& clock, Path productFolder)
    : directory_(std::move(directory)),
      calendar_(std::move(calendar)),
      clock_(clock),
      productFolder_(std::move(productFolder)) {
  JSONFile::Document document = JSONFile::readDocument(fileURL());
  if (document.status == JSONFile::ReadStatus::ok && document.value.is_array()) {
    for (const nlohmann::json& element : document.value) {
      try {
        days_.push_back(element.get<InsightsDay>());
      } catch (const std::exception&) {
        setAsideBeforeWrite_ = true;
      }
    }
  } else if (document.status != JSONFile::ReadStatus::missing) {
    setAsideBeforeWrite_ = true;
  }
  sortByKey(days_);
}

void InsightsStore::recordDictation(std::string_view text, const std::optional<std::string>& detectedLanguage,
                                    double speechSeconds, bool handsFree, Date now) {
  const std::string key = DayKey::string(now, calendar_);
  auto existing = std::find_if(days_.rbegin(), days_.rend(), [&](const InsightsDay& day) { return day.date == key; });
  InsightsDay day = existing != days_.rend() ? *existing : InsightsDay(key);

  increase(day.dictations, 1);
  increase(day.words, TelemetryMath::wordCount(text));
  if (std::isfinite(speechSeconds) && speechSeconds >= 0) day.speechSeconds += speechSeconds;
  increase(handsFree ? day.handsFree : day.hold, 1);
  increase(day.languages[InsightsLanguages::code(text, detectedLanguage)], 1);
  if (std::optional<int> hour = calendar_.hourOf(now); hour && *hour >= 0 && static_cast<std::size_t>(*hour) < day.hours.size()) {
    increase(day.hours[static_cast<std::size_t>(*hour)], 1);
  }

  if (existing != days_.rend()) {
    *existing = std::move(day);
  } else {
    days_.push_back(std::move(day));
    sortByKey(days_);
    if (days_.size() > maxDays) days_.erase(days_.begin(), days_.begin() + static_cast<std::ptrdiff_t>(days_.size() - maxDays));
  }
  save();
}

InsightsSummary InsightsStore::summary(Date now) const { return InsightsSummary(days_, now, calendar_); }

void InsightsStore::replaceAll(std::vector<InsightsDay> days) {
  sortByKey(days);
  days_ = std::move(days);
  save();
}

void InsightsStore::reset() {
  days_.clear();
  // The user asked for the statistics to go: an unreadable original goes with them.
  setAsideBeforeWrite_ = false;
  std::error_code ignored;
  if (ownsDirectory()) {
    fs::remove_all(directory_, ignored);
  } else {
    fs::remove(fileURL(), ignored);
  }
}

bool InsightsStore::ownsDirectory() const {
  if (!directory_.is_absolute() || !productFolder_.is_absolute()) return false;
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

void InsightsStore::save() {
  if (!setAsideIfNeeded()) return;
  try {
    JSONFile::write(days_, fileURL());
  } catch (const std::exception&) {
    // The records stay in memory; the next successful write stores them all.
  }
}

bool InsightsStore::setAsideIfNeeded() {
  if (!setAsideBeforeWrite_) return true;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(fileURL(), error))) {
    setAsideBeforeWrite_ = false;
    return true;
  }
  if (!JSONFile::setAside(fileURL(), clock_.wallNow())) return false;
  setAsideBeforeWrite_ = false;
  return true;
}

}  // namespace tovik
