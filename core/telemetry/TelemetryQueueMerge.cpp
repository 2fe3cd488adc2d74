/*
 * Merges two statistics queues into one without touching files or shared state. merged() starts
 * from the queue that was read, settles the open day first, then appends closed days and crashes,
 * and trims each list from its front. That order matters, because the lists run from oldest to
 * newest and their position is the only sign of age used here. addCounts() does the field-by-field
 * sum when both sides have the same day open.
 */
#include "core/telemetry/TelemetryQueueMerge.h"

#include <algorithm>
#include <optional>

#include "core/telemetry/TelemetryMath.h"

namespace tovik::TelemetryQueueMerge {
namespace {

using TelemetryMath::increase;

template <class T>
void keepNewest(std::vector<T>& items, std::size_t limit) {
  // With 5 items and a limit of 3 the first 2 go. The size test also keeps end() - limit inside
  // the vector.
  if (items.size() > limit) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));
}

std::optional<Date> later(const std::optional<Date>& a, const std::optional<Date>& b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

}  // namespace

void addCounts(DailyUsage& day, const DailyUsage& more, std::size_t errorCodesPerDay) {
  increase(day.dictations, more.dictations);
  increase(day.words, more.words);
  // A floating-point sum cannot wrap around, so it needs no increase().
  day.speechSeconds += more.speechSeconds;
  increase(day.hold, more.hold);
  increase(day.handsFree, more.handsFree);
  increase(day.cancels, more.cancels);
  for (const auto& [code, count] : more.errors) {
    // A code the day already knows keeps counting when the table is full; only a new code needs a
    // free place.
    if (auto known = day.errors.find(code); known != day.errors.end()) {
      increase(known->second, count);
    } else if (day.errors.size() < errorCodesPerDay) {
      day.errors.emplace(code, count);
    }
  }
  increase(day.languageRU, more.languageRU);
  increase(day.languageEN, more.languageEN);
  increase(day.languageOther, more.languageOther);
  if (more.languageMore) {
    if (!day.languageMore) day.languageMore.emplace();
    // A code new to the map starts at 0 through operator[].
    for (const auto& [code, count] : *more.languageMore) increase((*day.languageMore)[code], count);
  }
  // The inner min keeps the unsigned subtraction from wrapping if the day already holds more than
  // the limit. Were the limit 100, a day with 90 samples would take the first 10 of 30 offered.
  const std::size_t room = DailyUsage::maxLatencySamples - std::min(day.latenciesMs.size(), DailyUsage::maxLatencySamples);
  const std::size_t taken = std::min(room, more.latenciesMs.size());
  day.latenciesMs.insert(day.latenciesMs.end(), more.latenciesMs.begin(),
                         more.latenciesMs.begin() + static_cast<std::ptrdiff_t>(taken));
}

TelemetryState merged(TelemetryState found, const TelemetryState& run, bool runChoseInstallID, const Limits& limits) {
  // Built apart from `run`, so the caller may assign the result to the very object it passed as
  // `run`.
  TelemetryState result = std::move(found);
  if (runChoseInstallID) result.installID = run.installID;

  if (run.today) {
    if (result.today && result.today->date == run.today->date) {
      addCounts(*result.today, *run.today, limits.errorCodesPerDay);
    } else {
      // The file's open day must be closed before this run's closed days are appended, or it would
      // stand behind them and outlive newer days in the trimming.
      if (result.today) result.pendingDays.push_back(result.today->summary());
      result.today = run.today;
    }
  }
  result.pendingDays.insert(result.pendingDays.end(), run.pendingDays.begin(), run.pendingDays.end());
  keepNewest(result.pendingDays, limits.pendingDays);

  for (const CrashEntry& crash : run.pendingCrashes) {
    auto& crashes = result.pendingCrashes;
    // The check sees entries added earlier in this loop too, so a name repeated within `run` is
    // also taken once.
    if (std::none_of(crashes.begin(), crashes.end(), [&](const CrashEntry& e) { return e.fileName == crash.fileName; })) {
      crashes.push_back(crash);
    }
  }
  keepNewest(result.pendingCrashes, limits.pendingCrashes);

  result.lastSentAt = later(result.lastSentAt, run.lastSentAt);
  result.lastAttemptAt = later(result.lastAttemptAt, run.lastAttemptAt);
  return result;
}

}  // namespace tovik::TelemetryQueueMerge
