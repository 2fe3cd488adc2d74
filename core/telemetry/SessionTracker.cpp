/*
 * Keeps one small state record on disk that links a launch to the one before it. beginSession
 * loads the old state, judges it together with the crash reports found, then overwrites it with a
 * running state for the current launch. endSession clears the running flag at a normal quit, so it
 * has an effect only after beginSession. The launch time serves both as the cutoff for new reports
 * and as the identity of the session that may be ended.
 */
#include "core/telemetry/SessionTracker.h"

#include <algorithm>

#include "core/support/JsonCoding.h"

namespace tovik {

void to_json(nlohmann::json& json, const SessionTracker::State& state) {
  json = nlohmann::json::object();
  json["launchedAt"] = JsonCoding::encodeDate(state.launchedAt);
  json["offeredReports"] = state.offeredReports;
  json["running"] = state.running;
}

void from_json(const nlohmann::json& json, SessionTracker::State& state) {
  const nlohmann::json& object = JsonCoding::requireObject(json, "session");
  SessionTracker::State read;
  read.launchedAt = JsonCoding::requireDate(object, "launchedAt");
  std::optional<bool> running = JsonCoding::optionalBool(object, "running");
  if (!running) throw DecodingError(DecodingError::Kind::keyNotFound, "running");
  read.running = *running;
  // The presence test must come first, because operator[] on a const JSON object requires the key
  // to exist.
  if (!object.contains("offeredReports") || !object["offeredReports"].is_array()) {
    throw DecodingError(DecodingError::Kind::typeMismatch, "offeredReports");
  }
  for (const nlohmann::json& name : object["offeredReports"]) {
    if (!name.is_string()) throw DecodingError(DecodingError::Kind::typeMismatch, "offeredReports");
    read.offeredReports.push_back(name.get<std::string>());
  }
  state = std::move(read);
}

SessionTracker::SessionTracker(std::filesystem::path fileURL, const Clock& clock, JSONFile::Log log)
    : document_(std::move(fileURL), clock, std::move(log)) {}

// Text that parses as JSON but does not fit State is handled like no state, after asking the
// document to set the old file aside before the next write.
std::optional<SessionTracker::State> SessionTracker::load() {
  std::optional<nlohmann::json> found = document_.load();
  if (!found) return std::nullopt;
  try {
    return found->get<State>();
  } catch (const std::exception&) {
    document_.setAsideBeforeWrite();
    return std::nullopt;
  }
}

// Without a previous state nothing is judged, however many reports were passed in. Otherwise a
// report counts when it is strictly later than the previous launch and its name was not offered
// before. With a launch at 10:00, a report dated 10:00 is skipped and one dated 10:05 counts,
// which marks a crash even if "running" is false.
SessionTracker::Verdict SessionTracker::evaluate(const std::optional<State>& previous,
                                                 const std::vector<CrashReportFile>& reports) {
  Verdict verdict;
  if (!previous) return verdict;
  const auto& offered = previous->offeredReports;
  for (const CrashReportFile& report : reports) {
    if (report.date <= previous->launchedAt) continue;
    if (std::find(offered.begin(), offered.end(), report.fileName()) != offered.end()) continue;
    verdict.newReports.push_back(report);
  }
  verdict.previousSessionCrashed = previous->running || !verdict.newReports.empty();
  return verdict;
}

// The old state must be loaded and judged before the write below replaces it.
SessionTracker::Verdict SessionTracker::beginSession(Date now, const Reports& reports) {
  std::optional<State> previous = load();
  std::vector<CrashReportFile> found =
      reports ? reports(previous ? std::optional<Date>(previous->launchedAt) : std::nullopt) : std::vector<CrashReportFile>{};
  Verdict verdict = evaluate(previous, found);

  State state;
  state.running = true;
  // As the file will hold it (milliseconds), so that endSession recognises its own launch.
  state.launchedAt = IsoDate::parse(IsoDate::format(now)).value_or(now);
  // Earlier names are carried over so that a report already offered is not judged new again at a
  // later launch.
  if (previous) state.offeredReports = previous->offeredReports;
  for (const CrashReportFile& report : verdict.newReports) state.offeredReports.push_back(report.fileName());
  if (state.offeredReports.size() > maxOfferedReports) {
    // Trims from the front: with 53 names the first three go and the last 50 stay.
    state.offeredReports.erase(state.offeredReports.begin(),
                               state.offeredReports.end() - static_cast<std::ptrdiff_t>(maxOfferedReports));
  }
  write(state);
  // Holds the millisecond form that was written, not `now`, because endSession compares it for
  // equality with the time read from the file.
  begunAt_ = state.launchedAt;
  return verdict;
}

JSONFile::SaveFailure SessionTracker::endSession() {
  if (!begunAt_) return std::nullopt;
  // The file is read again because another instance may have replaced the state since; a differing
  // launch time means the session there is not this tracker's to end.
  std::optional<State> state = load();
  if (!state || state->launchedAt != *begunAt_) return std::nullopt;
  state->running = false;
  return write(*state);
}

JSONFile::SaveFailure SessionTracker::write(const State& state) {
  // The tracker writes whole states only; a document read late has nothing to merge.
  if (JSONFile::SaveFailure refused = document_.prepareWrite(nullptr)) return refused;
  return document_.write(state);
}

}  // namespace tovik
