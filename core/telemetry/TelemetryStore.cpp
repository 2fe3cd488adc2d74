#include "core/telemetry/TelemetryStore.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "core/time/DayKey.h"
#include "core/support/JSONFile.h"
#include "core/support/Utf8.h"
#include "core/telemetry/TelemetryMath.h"
#include "core/telemetry/TelemetryQueueMerge.h"

namespace tovik {
namespace {

using TelemetryMath::increase;

std::int64_t wholeMilliseconds(double seconds) {
  if (!(seconds > 0)) return 0;  // negative or not a number
  double milliseconds = std::round(seconds * 1000);
  // Infinity and values past 64 bits would make the conversion undefined.
  if (!(milliseconds < 9223372036854775808.0)) return 0;
  return static_cast<std::int64_t>(milliseconds);
}

// ".queue.json.<UUID>.tmp": what a writer of `name` leaves behind when it dies mid-write.
bool isTemporaryFileOf(std::string_view entry, const std::string& name) {
  const std::string prefix = "." + name + ".";
  static constexpr std::string_view suffix = ".tmp";
  if (entry.size() != prefix.size() + 36 + suffix.size()) return false;
  if (entry.substr(0, prefix.size()) != prefix || entry.substr(entry.size() - suffix.size()) != suffix) return false;
  return Uuid::parse(entry.substr(prefix.size(), 36)).has_value();
}

}  // namespace

TelemetryStore::Path TelemetryStore::defaultDirectory(const TovikPaths::Environment& environment) {
  return TovikPaths::applicationSupportBase(environment) / Product::name / "Telemetry";
}

TelemetryStore::TelemetryStore(Path directory, DayCalendar calendar, const Clock& clock, JSONFile::Log log)
    : directory_(std::move(directory)), calendar_(std::move(calendar)), queue_(queueURL(), clock, std::move(log)) {
  if (std::optional<nlohmann::json> document = queue_.load()) {
    try {
      state_ = document->get<State>();
    } catch (const std::exception&) {
      queue_.setAsideBeforeWrite();
    }
  }
}

void TelemetryStore::mergeFound(const nlohmann::json& document) {
  State found;
  try {
    found = document.get<State>();
  } catch (const std::exception&) {
    // Set aside like at the start; this run's state is all there is.
    queue_.setAsideBeforeWrite();
    return;
  }
  state_ = TelemetryQueueMerge::merged(std::move(found), state_, installIDChosenUnread_,
                                       {maxPendingDays, maxPendingCrashes, maxErrorCodesPerDay});
}

JSONFile::SaveFailure TelemetryStore::recordDictation(std::int64_t words, double speechSeconds, bool handsFree,
                                                      const std::optional<std::string>& language, double latencySeconds,
                                                      Date now) {
  closeDayIfNeeded(now);
  DailyUsage& day = openDay(now);
  increase(day.dictations, 1);
  increase(day.words, words);
  if (std::isfinite(speechSeconds) && speechSeconds > 0) day.speechSeconds += speechSeconds;
  increase(handsFree ? day.handsFree : day.hold, 1);
  const std::string bucket = TelemetryMath::languageBucket(language);
  if (bucket == "ru") {
    increase(day.languageRU, 1);
  } else if (bucket == "en") {
    increase(day.languageEN, 1);
  } else if (bucket == "other") {
    increase(day.languageOther, 1);
  } else {
    if (!day.languageMore) day.languageMore.emplace();
    increase((*day.languageMore)[bucket], 1);
  }
  if (day.latenciesMs.size() < DailyUsage::maxLatencySamples) day.latenciesMs.push_back(wholeMilliseconds(latencySeconds));
  return save();
}

JSONFile::SaveFailure TelemetryStore::recordCancel(Date now) {
  closeDayIfNeeded(now);
  increase(openDay(now).cancels, 1);
  return save();
}

JSONFile::SaveFailure TelemetryStore::recordError(const std::string& code, Date now) {
  closeDayIfNeeded(now);
  DailyUsage& day = openDay(now);
  // A code that is not UTF-8 could never be written again, and would stop every later save.
  const std::string key = Utf8::repair(code);
  if (auto known = day.errors.find(key); known != day.errors.end()) {
    increase(known->second, 1);
  } else if (day.errors.size() < maxErrorCodesPerDay) {
    day.errors.emplace(key, 1);
  }
  return save();
}

JSONFile::SaveFailure TelemetryStore::addCrash(CrashEntry entry) {
  entry.fileName = Utf8::repair(entry.fileName);
  entry.report = Utf8::repair(entry.report);
  auto& crashes = state_.pendingCrashes;
  if (std::any_of(crashes.begin(), crashes.end(), [&](const CrashEntry& e) { return e.fileName == entry.fileName; })) {
    return std::nullopt;
  }
  crashes.push_back(std::move(entry));
  if (crashes.size() > maxPendingCrashes) crashes.erase(crashes.begin(), crashes.end() - maxPendingCrashes);
  return save();
}

JSONFile::SaveFailure TelemetryStore::rollOver(Date now) {
  if (closeDayIfNeeded(now)) return save();
  return std::nullopt;
}

bool TelemetryStore::closeDayIfNeeded(Date now) {
  // A queue file that reads again is merged first, so that an open day both runs counted
  // closes as one day.
  queue_.retryRead([this](const nlohmann::json& found) { mergeFound(found); });
  if (!state_.today || state_.today->date == DayKey::string(now, calendar_)) return false;
  auto& days = state_.pendingDays;
  days.push_back(state_.today->summary());
  state_.today.reset();
  if (days.size() > maxPendingDays) days.erase(days.begin(), days.end() - maxPendingDays);
  return true;
}

DailyUsage& TelemetryStore::openDay(Date now) {
  if (!state_.today) state_.today.emplace(DayKey::string(now, calendar_));
  return *state_.today;
}

bool TelemetryStore::shouldSend(Date now) {
  rollOver(now);
  return shouldSend(state_, now);
}

bool TelemetryStore::shouldSend(const State& state, Date now) {
  if (state.pendingDays.empty() && state.pendingCrashes.empty()) return false;
  if (state.lastSentAt && now - *state.lastSentAt < sendInterval) return false;
  if (!state.lastAttemptAt || now - *state.lastAttemptAt >= retryInterval) return true;
  return !state.lastSentAt ? false : *state.lastAttemptAt <= *state.lastSentAt;
}

std::optional<TelemetryPayload> TelemetryStore::makePayload(const TelemetryContext& context, Date now) {
  rollOver(now);
  if (!hasPendingData()) return std::nullopt;
  return preview(context, now);
}

TelemetryPayload TelemetryStore::preview(const TelemetryContext& context, Date now) const {
  TelemetryPayload payload;
  std::string id = state_.installID.toString();
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  payload.installID = std::move(id);
  payload.sentAt = now;
  payload.appVersion = context.appVersion;
  payload.appBuild = context.appBuild;
  payload.macOSMajor = context.macOSMajor;
  payload.chipFamily = context.chipFamily;
  payload.interfaceLanguage = context.interfaceLanguage;
  payload.modelID = context.modelID;
  payload.days = state_.pendingDays;
  payload.crashes = state_.pendingCrashes;
  return payload;
}

JSONFile::SaveFailure TelemetryStore::markAttempt(Date now) {
  state_.lastAttemptAt = now;
  return save();
}

JSONFile::SaveFailure TelemetryStore::markSent(const TelemetryPayload& payload, Date now) {
  auto& days = state_.pendingDays;
  for (const DaySummary& carried : payload.days) {
    if (auto it = std::find(days.begin(), days.end(), carried); it != days.end()) days.erase(it);
  }
  std::set<std::string> carriedCrashes;
  for (const CrashEntry& crash : payload.crashes) carriedCrashes.insert(crash.fileName);
  std::erase_if(state_.pendingCrashes, [&](const CrashEntry& e) { return carriedCrashes.count(e.fileName) > 0; });
  state_.lastSentAt = now;
  state_.lastAttemptAt = now;
  JSONFile::SaveFailure failure = save();
  try {
    // The writer's own form is the pretty encoding, byte for byte.
    JSONFile::writeDocument(payload.json(), lastPayloadURL());
  } catch (const std::exception&) {
    // The previous copy stays; the delivery itself is recorded.
  }
  return failure;
}

std::optional<std::string> TelemetryStore::lastSentPayload() const {
  // Never blocks on an odd file at the name, nor reads one without end.
  JSONFile::Bytes read = JSONFile::readBytes(lastPayloadURL());
  if (read.status != JSONFile::ReadStatus::ok || !Utf8::isValid(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

JSONFile::SaveFailure TelemetryStore::regenerateInstallID() {
  state_.installID = Uuid::random();
  if (!queue_.isSettled()) installIDChosenUnread_ = true;
  return save();
}

JSONFile::SaveFailure TelemetryStore::reset() {
  ++generation_;
  state_ = State();
  // The user asked for the statistics to go: an unreadable queue goes with them.
  JSONFile::SaveFailure failure = queue_.discard();
  // An odd file still there may give way to a queue later: the fresh id is this run's choice.
  installIDChosenUnread_ = !queue_.isSettled();
  JSONFile::removeDocument(lastPayloadURL());
  const std::string names[] = {queueFileName, lastPayloadFileName};
  if (DIR* dir = ::opendir(directory_.c_str())) {
    std::vector<std::string> leftovers;
    while (dirent* entry = ::readdir(dir)) {
      for (const std::string& name : names) {
        if (isTemporaryFileOf(entry->d_name, name)) leftovers.emplace_back(entry->d_name);
      }
    }
    ::closedir(dir);
    for (const std::string& leftover : leftovers) ::unlink((directory_ / leftover).c_str());
  }
  // Fails, as it should, while anything else is in the folder.
  ::rmdir(directory_.c_str());
  return failure;
}

JSONFile::SaveFailure TelemetryStore::save() {
  // Memory stays authoritative: a save that cannot happen now is made good by the next one.
  if (JSONFile::SaveFailure refused = queue_.prepareWrite([this](const nlohmann::json& found) { mergeFound(found); })) {
    return refused;
  }
  installIDChosenUnread_ = false;
  return queue_.write(state_);
}

}  // namespace tovik
